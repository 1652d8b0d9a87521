// ZQInitError: what the kit's classes raise from a plain initialiser that
// lacks its required arguments ("ZQKVStorage init error", ...). Nothing else
// in the kit throws; every other failure comes back as an absent result, NO
// or -1.
#pragma once

#include <stdexcept>
#include <string>

struct ZQInitError : std::logic_error {
    ZQInitError(std::string name, std::string reason)
        : std::logic_error(name + ": " + reason), name(std::move(name)), reason(std::move(reason)) {}
    std::string name;    // the class followed by " init error"
    std::string reason;  // what the caller should have done
};
