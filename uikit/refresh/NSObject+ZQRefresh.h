// The refresh kit's start-up: the class-load steps of its table-view and
// collection-view extensions, which do nothing (no reload hook is
// installed, so a stored reload-data callback runs only where a caller runs
// it), and the operation exchange such steps would use.
//
// An exchange swaps the implementations of two by-name operations of a
// class (as performSelector finds them; C++ calls are not affected). It is
// accepted only while one of the kit's start-up steps runs; anywhere else
// it is refused and logged, so that nothing can rewire a class under a
// running application.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/runtime/Class.h"

namespace NSObject_ZQRefresh {
// False (and a log line) outside start-up or when either operation is missing.
bool exchangeInstanceMethod1Method2(Class cls, const std::string& method1, const std::string& method2);
bool exchangeClassMethod1Method2(Class cls, const std::string& method1, const std::string& method2);
}  // namespace NSObject_ZQRefresh

namespace ZQRefreshStartup {
inline constexpr const char* kTableViewStep = "UITableView(ZQRefresh) load";
inline constexpr const char* kCollectionViewStep = "UICollectionView(ZQRefresh) load";
// Adds the two steps to the start-up sequence (the application calls it
// once, before running the sequence). The steps run the given bodies, none
// by default: the kit itself installs nothing.
void addSteps(std::function<void()> tableViewLoad = nullptr, std::function<void()> collectionViewLoad = nullptr);
}  // namespace ZQRefreshStartup
