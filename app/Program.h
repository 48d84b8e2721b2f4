#pragma once

namespace vx {

/// The whole program: options, the real services, the window, the event loop.
int runProgram(int argc, char **argv);

} // namespace vx
