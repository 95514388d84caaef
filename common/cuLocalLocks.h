// Per-computer locks of folders: an exclusive advisory lock (flock) on a
// lock file in the user's runtime folder ($XDG_RUNTIME_DIR when it is a
// folder of this user closed to others; else the runtime folder the system
// gives the user while logged in, "/run/user/<uid>", when it is one, so
// that a program started from cron, su or sudo without the variable meets
// the lock of the one started at the desktop; else a private 0700 folder
// "quorvin-<uid>" in the temporary folder, else, when that name is not a
// folder of this user, "quorvin-locks" in the user's cache folder).
// The kernel frees a lock when its process ends, however it ends.
//
// One naming rule for every such lock (the open database's lock and the
// compaction lock of its data folder): the folder's own name (its last
// part, without ":", at most 64 bytes of whole characters), "-" and the
// SHA-256 of its whole path (without separators at the end) in
// hexadecimal, so that two folders never share a lock, whatever their
// names, and the lock file's name stays within the system's 255 bytes.
// A path is taken by its bytes (EncodeFileName: UTF-8, and a byte that is
// no UTF-8 as that byte), and named as the system resolves it, every link,
// "." and ".." in it taken as the system takes them: one folder, one lock,
// however its path is spelled.
//
// A path does not name a folder once: a bind mount, or one share mounted
// twice, shows one folder under two paths. So each lock is taken twice:
// under the name of the folder's path (as above, which older programs of
// this computer also take) and under the name of the folder's identity,
// its device and inode numbers ("quorvin-folder-<device>-<inode>" in
// hexadecimal), which every path of the folder meets where the file system
// gives one folder one identity (a bind mount always; a share mounted
// twice when the mounts share the client's cache).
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
// The same, with ASystemRuntime in place of "/run/user/<uid>".
QString LocalLockFolder(const QString& ASystemRuntime);
// The folder as the system resolves it (realpath of its bytes), the path
// as given when it does not exist (or holds a NUL).
QString LocalLockPath(const QString& AFolder);
// The lock file of a folder: LocalLockFolder + "/quorvin-" + the lock name
// of LocalLockPath + "." + AKind + ".lock".
QString LocalLockFileName(const QString& AFolder, const QString& AKind);
// The lock file of a folder's identity: LocalLockFolder + "/quorvin-folder-"
// + the device and inode numbers in hexadecimal joined by "-" + "." + AKind
// + ".lock"; empty when the folder cannot be examined (it does not exist).
QString LocalLockIdentityFileName(const QString& AFolder, const QString& AKind);
// Takes the locks of the folder (its path's and its identity's) without
// waiting; nullptr, and neither held, when another holder (another process
// of this computer) has one of them. Raises EInOutError when a lock file
// cannot be opened.
std::unique_ptr<TFileLock> TryLocalLock(const QString& AFolder, const QString& AKind);
