// bench-library: quorvin_office
// The spreadsheet writer against the private office (already running: a
// keeper document is opened first). "ExcelWriterBlocks": 5,000 rows x 10
// cells (numbers and texts) put through TExcelWriter and written out (the
// block writes); the target is under 2 s per run. "CalcCellByCell": the
// same kind of cells put one by one through TOOCalcCell, first 500 rows
// only; "us_per_cell" of both compares the two paths in one run.
// "WordWriterTable": a bordered table of 1,000 and 10,000 rows x 10 cells
// (and a head row) written through TWordWriter, each cell aligned and
// written as the grid's print does, then sized, fitted and left; its
// "us_per_cell" is the text writer's cost per cell, compared between the
// two sizes. Creating and closing the documents is not timed. Run from a
// Release build.
#include "BenchMain.h"
#include "office/unExcelWriter.h"
#include "office/unOOCalc.h"
#include "office/unOOConnection.h"
#include "office/unWordWriter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kCols = 10;

void PutRows(TExcelWriter& AWriter, int ARows)
{
    for (int r = 1; r <= ARows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            if (c % 2)
                AWriter.Put(r * 10.0 + c);
            else
                AWriter.Put(QStringLiteral("Room %1.%2").arg(r).arg(c));
            AWriter.NextCol();
        }
        AWriter.NextRow(true);
    }
}

void ExcelWriterBlocks(benchmark::State& AState)
{
    const int rows = static_cast<int>(AState.range(0));
    for (auto _ : AState) {
        AState.PauseTiming();
        auto writer = std::make_unique<TExcelWriter>(ewmLibreOpenOfficeCalc);
        writer->SetShowAtFinish(false);
        AState.ResumeTiming();
        PutRows(*writer, rows);
        writer->FlushData();
        AState.PauseTiming();
        writer.reset();
        AState.ResumeTiming();
    }
    // Millions of cells per second, inverted: microseconds per cell.
    AState.counters["us_per_cell"] = benchmark::Counter(
        rows * kCols / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CalcCellByCell(benchmark::State& AState)
{
    const int rows = static_cast<int>(AState.range(0));
    for (auto _ : AState) {
        AState.PauseTiming();
        auto calc = std::make_unique<TOOCalc>();
        calc->SetConnect(true);
        calc->OpenDocument(QString(), { oomHidden });
        TOOCalcSheet* sheet = calc->Sheets()->GetSheet(0);
        AState.ResumeTiming();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < kCols; ++c) {
                if (c % 2 == 0)
                    sheet->GetCell(c, r)->SetAsNumber((r + 1) * 10.0 + c + 1);
                else
                    sheet->GetCell(c, r)->SetAsText(QStringLiteral("Room %1.%2").arg(r + 1).arg(c + 1));
            }
        AState.PauseTiming();
        calc->CloseDocument();
        calc.reset();
        AState.ResumeTiming();
    }
    // Millions of cells per second, inverted: microseconds per cell.
    AState.counters["us_per_cell"] = benchmark::Counter(
        rows * kCols / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void WordWriterTable(benchmark::State& AState)
{
    const int rows = static_cast<int>(AState.range(0));
    for (auto _ : AState) {
        AState.PauseTiming();
        auto writer = std::make_unique<TWordWriter>(wwmLibreOpenOfficeWriter);
        writer->SetShowAtFinish(false);
        AState.ResumeTiming();
        writer->WriteTable(kCols, rows + 1, false, true);
        for (int c = 1; c <= kCols; ++c) {
            writer->Write(QStringLiteral("Column %1").arg(c), { fsBold }, wdColorAutomatic);
            writer->NextCol();
        }
        for (int r = 1; r <= rows; ++r) {
            writer->NextRow(true);
            for (int c = 1; c <= kCols; ++c) {
                writer->SetAlignment(c % 2 ? waRight : waLeft);
                writer->Write(
                    c % 2 ? QString::number(r * 10.0 + c) : QStringLiteral("Room %1.%2").arg(r).arg(c));
                writer->NextCol();
            }
        }
        writer->TableSetFontSize(10);
        writer->TableAutoFit();
        writer->ExitTable();
        AState.PauseTiming();
        writer.reset();
        AState.ResumeTiming();
    }
    // Millions of cells per second, inverted: microseconds per cell.
    AState.counters["us_per_cell"] = benchmark::Counter((rows + 1) * kCols / 1e6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(ExcelWriterBlocks)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CalcCellByCell)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(WordWriterTable)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int result = 0;
    {
        // The office starts here, outside the timed runs, and stays open.
        TOOCalc keeper;
        keeper.SetConnect(true);
        keeper.OpenDocument(QString(), { oomHidden });
        result = RunBenchmarks(argc, argv);
        keeper.CloseDocument();
    }
    TOfficeConnection::Instance().Shutdown();
    return result;
}
