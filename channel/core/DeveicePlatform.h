// DeveicePlatform: the phone's model name from its machine name ("iPhone7,2"
// -> "iPhone 6"); unknown names come back unchanged. Nothing in the system
// calls it. Any thread.
#pragma once

#include <string>

class DeveicePlatform {
public:
    static std::string platform();
    // The mapping alone, for a given machine name.
    static std::string modelForMachine(const std::string& machine);
};
