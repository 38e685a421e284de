#pragma once
// Temporary files that do not outlive their writer: removed when a signal ends the process, and,
// when a process ended without the chance (killed, a power cut), by a later run. Their names hold
// the program's tag and the id of the process that made them, and a lock marks them in use while
// that process lives.
#include <sys/types.h>

#include <string>

// Begins the part of a temporary name that only this program writes, so that a later run never
// takes a file of the user's for its own leftover.
inline constexpr const char* OwnTempTag = "Brelvant_Mordale-";
// The same for the runtime folder that stands in while Qt starts, named apart from the run's
// temporary folder so that neither is taken for the other.
inline constexpr const char* OwnRuntimeTag = "Brelvant_Mordale-runtime-";

// Keeps the file's name for the signal handlers until Forget; the handlers of SIGTERM, SIGINT
// and SIGHUP are installed the first time, where nobody else handles those signals, and a write
// beyond the file-size limit becomes a write error instead of ending the process. No library of
// the process takes them back (KeptSignals.h).
int RememberTempFile(const std::string& name);
void ForgetTempFile(int ticket);

// A folder of the program's own that a signal ending the process removes with the files in it,
// until ForgetTempFolder; installs the handlers as RememberTempFile does.
void RememberTempFolder(const std::string& folder);
void ForgetTempFolder();

// Marks the open file or folder in use for as long as the descriptor stays open, however the
// process ends. False when the path no longer leads to it: a later run took it for a leftover
// before the mark was made, and the caller makes another.
bool MarkInUse(int fd, const std::string& path);

// Removes the file, or the folder with its content, when a run that has ended left it: it is the
// user's, nobody marks it in use, and the process of the id is gone or began after it last changed
// (the id was given again). True when it was removed.
bool RemoveLeftFile(const std::string& path, pid_t process);
bool RemoveLeftFolder(const std::string& path, pid_t process);

// Removes the leftover files ".<name>.<OwnTempTag><process id>-XXXXXX" of the folder, whatever
// file they were to become. Each folder is listed once per process.
void RemoveAbandonedTempFiles(const std::string& folder);
// Removes the leftover folders "<prefix><process id>-XXXXXX" of the parent, the prefix ending in "-".
void RemoveLeftFolders(const std::string& parent, const std::string& prefix);
