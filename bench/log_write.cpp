// bench-library: quorvin_common
// The cost of one log line (time stamp, UTF-8, one write call under the
// lock) against the bare write call of the same bytes, single-threaded and
// with writers contending for the lock.
#include "common/cuLog.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

TLog& SharedLog()
{
    static TLog log(Folder().path() + QStringLiteral("/bench.txt"), LogMaxFileSize, 0);
    return log;
}

void BM_LogLine(benchmark::State& state)
{
    TLog& log = SharedLog();
    const QString text = QStringLiteral("DataBase.BeginTransaction Orders");
    for (auto _ : state)
        log.Log(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);
BENCHMARK(BM_LogLine)->Threads(8);

void BM_BareWrite(benchmark::State& state)
{
    const QByteArray path
        = (Folder().path() + QStringLiteral("/bare%1.txt").arg(state.thread_index())).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    const QByteArray line("2024.02.09;10:15:42.007;I;DataBase.BeginTransaction Orders\r\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(::write(fd, line.constData(), static_cast<size_t>(line.size())));
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareWrite);

} // namespace

BENCHMARK_MAIN();
