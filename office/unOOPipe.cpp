#include "office/unOOPipe.h"

#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <cppuhelper/implbase1.hxx>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace css;
using ::rtl::OString;
using ::rtl::OUString;

namespace {

// A connected stream socket as the bridge's connection. Reads wait for the
// whole count (fewer bytes only when the office ended the connection), as
// the bridge expects of a pipe.
class TOwnPipeConnection : public cppu::WeakImplHelper1<connection::XConnection>
{
public:
    TOwnPipeConnection(int ASocket, const OUString& ADescription)
        : FSocket(ASocket)
        , FDescription(ADescription)
    {
    }
    ~TOwnPipeConnection() override { ::close(FSocket); }

    sal_Int32 SAL_CALL read(uno::Sequence<sal_Int8>& ABytes, sal_Int32 ACount) override
    {
        if (FClosed)
            throw io::IOException("the office's pipe is closed");
        ACount = std::max<sal_Int32>(ACount, 0);
        if (ABytes.getLength() != ACount)
            ABytes.realloc(ACount);
        sal_Int32 done = 0;
        while (done < ACount) {
            const ssize_t n = ::recv(FSocket, ABytes.getArray() + done, size_t(ACount - done), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += sal_Int32(n);
        }
        if (done < ACount)
            ABytes.realloc(done);
        return done;
    }

    void SAL_CALL write(const uno::Sequence<sal_Int8>& ABytes) override
    {
        if (FClosed)
            throw io::IOException("the office's pipe is closed");
        const sal_Int8* p = ABytes.getConstArray();
        size_t left = size_t(ABytes.getLength());
        while (left > 0) {
            // Never SIGPIPE: an office that closed its end is this
            // exception, whatever the process does with the signal.
            const ssize_t n = ::send(FSocket, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw io::IOException(
                    "writing to the office's pipe failed: error " + OUString::number(errno));
            p += n;
            left -= size_t(n);
        }
    }

    void SAL_CALL flush() override { }

    // Wakes a read or a write that waits on the socket; the socket itself is
    // closed with the object, when neither can still use its number.
    void SAL_CALL close() override
    {
        if (!FClosed.exchange(true))
            ::shutdown(FSocket, SHUT_RDWR);
    }

    OUString SAL_CALL getDescription() override { return FDescription; }

private:
    const int FSocket;
    const OUString FDescription;
    std::atomic<bool> FClosed { false };
};

} // namespace

QByteArray OOPipeSocketPath(const QString& AName)
{
    const char* folder = ::access("/tmp", W_OK) == 0 || ::access("/var/tmp", W_OK) != 0 ? "/tmp" : "/var/tmp";
    return QByteArray(folder) + "/OSL_PIPE_" + QByteArray::number(::getuid()) + '_' + AName.toUtf8();
}

TOOPipeConnect OOConnectOwnPipe(const QString& AName)
{
    TOOPipeConnect result;
    const QByteArray path = OOPipeSocketPath(AName);
    const uid_t user = ::geteuid();
    struct stat status
    {
    };
    if (::lstat(path.constData(), &status) != 0)
        return result;
    if (status.st_uid != user) {
        result.State = opsForeign;
        result.Holder = status.st_uid;
        return result;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (!S_ISSOCK(status.st_mode) || size_t(path.size()) >= sizeof(address.sun_path))
        return result;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Connected without waiting: a socket whose queue of connections is
    // full (a process that listens and never accepts) would hold a
    // blocking connect without end. That is "not yet" here, for the
    // caller's deadline to decide. The bridge's reads and writes then wait
    // on a blocking socket, woken by close().
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return result;
    const int connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int flags = connected == 0 ? ::fcntl(socket, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(socket);
        return result;
    }
    // The name may have changed hands since it was looked at (where the
    // folder lets others replace what is in it): the process that listens
    // is what counts.
    ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)
        || peer.uid != user) {
        ::close(socket);
        result.State = opsForeign;
        result.Holder = size == sizeof(peer) ? peer.uid : status.st_uid;
        return result;
    }
    result.State = opsConnected;
    const QByteArray name = AName.toUtf8();
    result.Connection = new TOwnPipeConnection(
        socket, "pipe,name=" + OUString::fromUtf8(OString(name.constData(), name.size())));
    return result;
}

void OOIgnoreBrokenPipe()
{
    struct sigaction current
    {
    };
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
        && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}
