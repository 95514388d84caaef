// The connection to the private office's pipe, made by this process itself
// so that it is known whom it reaches: the office's runtime keeps the pipe
// as a socket under a name other users can read (the office's command line
// shows it) and so could take first; only a socket that is the user's own,
// held by a process of the user, is ever written to.
//
// Thread-safety: OOConnectOwnPipe and OOIgnoreBrokenPipe from any one
// thread. The connection is read by the bridge's reader and written by its
// writer at the same time, and closed from either, as UNO's own is.
#pragma once

#include <com/sun/star/uno/Reference.hxx>

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace com::sun::star::connection {
class XConnection;
}

enum TOOPipeState {
    // Connected to a socket of the user's, a process of the user's at its end.
    opsConnected,
    // Nothing accepts at the name yet (the office is still starting, or its
    // queue of connections is full).
    opsNotYet,
    // Another user holds the name: its socket (or whatever lies there) or the
    // process at its end is not the user's. Nothing was sent.
    opsForeign,
};

struct TOOPipeConnect
{
    TOOPipeState State = opsNotYet;
    // Set when connected.
    css::uno::Reference<css::connection::XConnection> Connection;
    // With opsForeign: the user the name belongs to.
    uid_t Holder = 0;
};

// The socket the office's runtime binds for the pipe of that name of this
// user: <folder>/OSL_PIPE_<uid>_<name> in /tmp (in /var/tmp when /tmp cannot
// be written, as the runtime chooses).
QByteArray OOPipeSocketPath(const QString& AName);

// Connects to the office's pipe of that name when it is there and the
// user's own: what lies at the name must be a socket owned by the effective
// user, and the process at the other end of the very connection made (its
// credentials as the kernel gives them) must be of that user too. The
// connection's writes never raise SIGPIPE: an office that closed its end is
// an IOException of the write. Never waits: a name whose process does not
// take the connection at once is opsNotYet. Reads and writes of the
// connection wait on the office; its close() wakes them.
TOOPipeConnect OOConnectOwnPipe(const QString& AName);

// A write to an office that closed its connection ends nothing: SIGPIPE is
// ignored in the process from the first call on, unless a handler of the
// process's own is set. Children started with QProcess get the default back.
void OOIgnoreBrokenPipe();
