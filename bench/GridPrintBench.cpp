// bench-library: quorvin_lists
//
// Printing a grid's list of records of 8 columns into a document of
// the private office (already running: a keeper document is opened first),
// offscreen, the print selection dialog confirmed at once:
// - BM_GridPrintSpreadsheet: 10,000 records into a spreadsheet;
// - BM_GridPrintText: 1,000 and 10,000 records into a text document (the
//   targets: under 5 s and under 30 s, the cost per record at 10,000 within
//   1.5 times that at 1,000).
// A run is the whole print (dialog, new document, rows, fitting); the
// document is closed rather than shown. "us_per_record" is the cost of one
// record. Run from a Release build: build/release/bench/GridPrintBench.
#include "BenchMain.h"
#include "common/cuUiServices.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTable.h"
#include "lists/unGridSubForm.h"
#include "lists/unItemsPrintForm.h"
#include "office/unExcelWriter.h"
#include "office/unOOConnection.h"
#include "office/unOOWriter.h"
#include "office/unWordWriter.h"
#include "shell/base/unSettings.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

class TBenchPrintTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBenchPrintTable"); }
    TQelStringField* Texts[4] = {};
    TQelIntegerField* Number = nullptr;
    TQelIntegerField* Nights = nullptr;
    TQelCurrencyField* Price = nullptr;
    TQelCurrencyField* Paid = nullptr;

protected:
    TBenchPrintTable() = default;
    void CreateFields() override
    {
        for (int i = 0; i < 4; ++i)
            Texts[i] = AddStringField(QStringLiteral("Text%1").arg(i), QStringLiteral("Текст %1").arg(i));
        Number = AddIntegerField(QStringLiteral("Number"), QStringLiteral("Номер"), {}, 0, 1000000);
        Nights = AddIntegerField(QStringLiteral("Nights"), QStringLiteral("Ночей"), {}, 0, 1000);
        Price = AddCurrencyField(QStringLiteral("Price"), QStringLiteral("Цена"));
        Paid = AddCurrencyField(QStringLiteral("Paid"), QStringLiteral("Оплачено"), { foPrintTotal });
        SetSortFieldsByDefault({ Number });
    }
};

// Opens nothing: the printed documents are closed, never shown.
class TNoLauncher : public IShellLauncher
{
public:
    bool OpenUrl(const QUrl&) override { return true; }
};

struct TBenchPrintGrid
{
    TOwnedPtr<TBenchPrintTable> Table;
    std::unique_ptr<TGridSubForm> Grid;

    explicit TBenchPrintGrid(int ARecordCount)
    {
        Table = TQelTable::CreateIndependent<TBenchPrintTable>();
        const QStringList names = { QStringLiteral("Иванов"), QStringLiteral("Петрова"),
            QStringLiteral("Smith"), QStringLiteral("Кузнецов"), QStringLiteral("Müller") };
        TUpdateBracket update(Table.get());
        for (int i = 0; i < ARecordCount; ++i) {
            Table->Append();
            for (int t = 0; t < 4; ++t)
                Table->Texts[t]->SetValue(names[(i + t) % names.size()] + QStringLiteral(" %1").arg(i));
            Table->Number->SetValue(i);
            Table->Nights->SetValue(1 + i % 14);
            Table->Price->SetValue(Currency::FromDouble(1500.5 + i % 100));
            Table->Paid->SetValue(Currency::FromDouble(100 + i % 7));
            Table->Post();
        }
        update.End();
        Grid = std::make_unique<TGridSubForm>();
        Grid->resize(1000, 600);
        Grid->Initialize(Table.get(), { gfoWaitForRecordsFilled });
        Grid->show();
        Grid->SetFormShowing(true);
        // The document is closed at the end, not saved and shown.
        Grid->OnPrint
            = [](QWidget*, TWordWriter* AWord, TExcelWriter* AExcel, TDateTime, TGridPrintStage AStage) {
                  if (AStage != gpsAfterTotal)
                      return;
                  if (AWord)
                      AWord->SetShowAtFinish(false);
                  if (AExcel)
                      AExcel->SetShowAtFinish(false);
              };
    }
    ~TBenchPrintGrid()
    {
        Grid->SetFormShowing(false);
        Grid.reset();
    }
};

// The grids by record count, made on first use and freed in main while
// the application object lives.
std::map<int, std::unique_ptr<TBenchPrintGrid>>* GGrids = nullptr;

TBenchPrintGrid& BenchGrid(int ARecordCount)
{
    auto& grid = (*GGrids)[ARecordCount];
    if (!grid)
        grid = std::make_unique<TBenchPrintGrid>(ARecordCount);
    return *grid;
}

// Confirms the print selection dialog as soon as it opens.
void ConfirmDialog()
{
    auto* timer = new QTimer;
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* form = qobject_cast<TItemsPrintForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        timer->stop();
        timer->deleteLater();
        form->btOK->click();
    });
    timer->start();
}

void Print(benchmark::State& AState, int AView)
{
    const int records = static_cast<int>(AState.range(0));
    TBenchPrintGrid& grid = BenchGrid(records);
    AppSettings().PrintView = AView;
    for (auto _ : AState) {
        ConfirmDialog();
        grid.Grid->PrintRecords();
    }
    AState.counters["us_per_record"] = benchmark::Counter(
        records / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GridPrintSpreadsheet(benchmark::State& AState)
{
    Print(AState, 1);
}

void BM_GridPrintText(benchmark::State& AState)
{
    Print(AState, 0);
}

} // namespace

BENCHMARK(BM_GridPrintSpreadsheet)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// The text document's table is written in blocks as the sheet is; the two
// sizes show how its cost per record grows with the list.
BENCHMARK(BM_GridPrintText)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TNoLauncher launcher;
    IShellLauncher* before = SetShellLauncher(&launcher);
    int result = 0;
    {
        // The office starts here, outside the timed runs, and stays open.
        TOOWriter keeper;
        keeper.SetConnect(true);
        keeper.OpenDocument(QString(), { oomHidden });
        std::map<int, std::unique_ptr<TBenchPrintGrid>> grids;
        GGrids = &grids;
        result = RunBenchmarks(argc, argv);
        grids.clear();
        GGrids = nullptr;
        keeper.CloseDocument();
    }
    TOfficeConnection::Instance().Shutdown();
    SetShellLauncher(before);
    return result;
}
