// Per-computer locks of folders: an exclusive advisory lock (flock) on a
// lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else a private
// 0700 folder "quorvin-<uid>" in the temporary folder, else, when that name
// is not a folder of this user, "quorvin-locks" in the user's cache folder).
// The kernel frees a lock when its process ends, however it ends.
//
// One naming rule for every such lock (the open database's lock and the
// compaction lock of its data folder): the folder's own name (its last
// part, without ":", at most 64 UTF-8 bytes of whole characters), "-" and
// the SHA-256 of its whole path (without separators at the end) in
// hexadecimal, so that two folders never share a lock, whatever their
// names, and the lock file's name stays within the system's 255 bytes.
//
// Thread-safe: the functions keep no state.
#pragma once

#include <QString>
#include <memory>

class TFileLock;

// The lock name of a path (see above).
QString LocalLockName(const QString& APath);
// The runtime folder of the lock files (created when missing).
QString LocalLockFolder();
// The lock file of a folder: LocalLockFolder + "/quorvin-" + the lock name
// of the folder's canonical path (the path as given when it does not
// exist) + "." + AKind + ".lock".
QString LocalLockFileName(const QString& AFolder, const QString& AKind);
// Takes the lock of the folder without waiting; nullptr when another holder
// (another process of this computer) has it. Raises EInOutError when the
// lock file cannot be opened.
std::unique_ptr<TFileLock> TryLocalLock(const QString& AFolder, const QString& AKind);
