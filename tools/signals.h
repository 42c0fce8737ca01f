// SPDX-License-Identifier: BSD-2-Clause
// Clean-up of temporary output files when the process is told to stop.
//
// install_signal_cleanup() blocks SIGINT, SIGTERM and SIGHUP in the calling
// thread (and so in every thread it starts later) and starts a thread that
// waits for them. On one it removes every temporary file still tracked and
// ends the process by the same signal. A signal that was ignored when the
// process started (nohup, `trap '' HUP`, a background job of a script) is
// left ignored: the run goes on. It also ignores SIGPIPE, so a closed pipe
// shows up as a write error. Call it in main before starting threads.
#ifndef AC3ENC_SIGNALS_H
#define AC3ENC_SIGNALS_H

#include <string>

namespace ac3enc {

void install_signal_cleanup();

// Creates a file from a mkstemp template (its XXXXXX replaced) and tracks it.
// Returns the descriptor, or -1 with errno set.
int create_tracked_temp(std::string &path_template);
// Renames a tracked file over `target` (with `rename`, std::rename when
// null) and stops tracking it; -1 with errno on failure (the file stays
// tracked).
using RenameFunction = int (*)(const std::string &from, const std::string &to);
int rename_tracked(const std::string &temp, const std::string &target,
                   RenameFunction rename = nullptr);
// Removes a tracked file and stops tracking it.
void remove_tracked(const std::string &temp);

}  // namespace ac3enc

#endif
