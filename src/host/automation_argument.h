#pragma once
// "--automation" lets a WebDriver session drive the program. Only builds with the test hooks accept
// it; any other build ignores it like every argument it does not know.
namespace host {

// True when an argument after the program path equals "--automation" and this build has the hooks.
bool automation_requested(int argc, const char* const* argv);

}  // namespace host
