// bench-library: quorvin_card
// A guest list imported through the program's own CSV import (the wizard's
// reading and adding) into the clients table of a database folder, then
// read at the next start, compacted and compacted silently, each step in a
// child process of its own, so that its time and peak resident memory are
// its alone. The shapes: "numbered" (every column of the clients table a
// file may fill given one value, the same in every row, the names numbered
// "Гость 000123", as an old system's export or a placeholder list gives
// them), "latin" (the same with short Latin names, "G123", a tour group),
// "ordinary" (Russian names, phones, passports and birthdays of their own,
// the other columns empty) and "huge" (one guest whose notes are
// 40,000,000 times "a": the rows argument is not used). For each step: the files it leaves, their
// sizes and what their readers count (TKnot::CountReading) a byte of the
// file and a character of its text.
// "deleterun" imports rows + 1 guests, compacts, deletes all but the first
// with the table's bulk delete (what the list's delete command does for a
// selection), then starts again, compacts and starts again: the time of the
// delete and of the start after it, per deleted guest.
// Usage: ImportReadBench run <rows> <shape> [<folder>]   all the steps
//        ImportReadBench deleterun <rows> <shape> [<folder>]  the delete's steps
//        ImportReadBench delete <folder>                 all guests but the first deleted
//        ImportReadBench undorun <rows> <shape> [<folder>]  the import undone from the journal
//        ImportReadBench undo <folder>                   the undo of the import's journal entry
//        ImportReadBench write <folder> <rows> <shape>   the import alone
//        ImportReadBench read <folder>                   a start: the clients table read
//        ImportReadBench compact <folder> [silent]       a compaction
//        ImportReadBench count <folder>                  the knot files' counts
// A folder written by another build of the program (an older one) is read
// by this one with "read" and "compact" on a copy of it.
#include "bench/ModelUiBench.h"
#include "bench/ResidentMemory.h"
#include "card/unCardHooks.h"
#include "card/unLogView.h"
#include "common/cuKnot.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "lists/unImportUtils.h"
#include "model/unClients.h"
#include "model/unLog.h"
#include "model/unModelTables.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

void Print(const QString& AText)
{
    std::fputs(qPrintable(AText + u'\n'), stdout);
    std::fflush(stdout);
}

double MiB(double ABytes)
{
    return ABytes / (1024 * 1024);
}

// A database folder kept between the processes of a run.
struct TFolder
{
    explicit TFolder(const QString& APath, bool ASilent = false)
        : Ini(APath + QStringLiteral("/State.ini"))
    {
        Session.SetMachineID(QStringLiteral("B07"));
        Session.SetSilent(ASilent);
        SetApplicationSession(&Session);
        TableHooks().UserSession = []() -> IQelUserSession* { return &BenchSession; };
        DataBase = TQelDataBase::CreateEx(APath, QStringLiteral("Data"), &Ini);
    }
    ~TFolder()
    {
        DataBase.reset();
        TableHooks().UserSession = nullptr;
        SetApplicationSession(nullptr);
    }
    TIniFile Ini;
    TApplicationSession Session;
    std::unique_ptr<TQelDataBase> DataBase;
};

// The CSV text of ARows guests of the shape.
QString GuestList(TQelTable* AClients, int ARows, const QString& AShape)
{
    auto* clients = dynamic_cast<TClientsTable*>(AClients);
    QStringList columns;
    QStringList values;
    qsizetype nameAt = -1;
    for (int i = 0; i < clients->DataFieldCount(); ++i) {
        TQelField* field = clients->DataFields(i);
        if (field == static_cast<TQelField*>(clients->ID()) || field->ReadOnly() || field->Caption().isEmpty()
            || columns.contains(field->Caption()) || dynamic_cast<TQelCustomRefField*>(field)
            || field->HasOption(foNoStore))
            continue;
        QString value;
        if (dynamic_cast<TQelDateField*>(field))
            value = QStringLiteral("01.01.2000");
        else if (dynamic_cast<TQelCustomIntegerField*>(field) || dynamic_cast<TQelCustomFloatField*>(field)
            || dynamic_cast<TQelBooleanField*>(field))
            value = QStringLiteral("1");
        else if (dynamic_cast<TQelStringField*>(field))
            value = QStringLiteral("Россия");
        else
            continue;
        if (field == static_cast<TQelField*>(clients->Name()))
            nameAt = columns.size();
        columns << field->Caption();
        values << value;
    }
    if (AShape == QLatin1String("huge")) {
        // One guest whose notes are 40,000,000 times "a".
        return clients->Name()->Caption() + u';' + clients->Notes()->Caption() + QStringLiteral("\r\nГость;")
            + QString(40000000, u'a') + QStringLiteral("\r\n");
    }
    if (AShape == QLatin1String("ordinary")) {
        columns = QStringList { clients->Name()->Caption(),
            clients->FieldByName(QStringLiteral("Phone"))->Caption(),
            clients->FieldByName(QStringLiteral("PassportNumber"))->Caption(),
            clients->FieldByName(QStringLiteral("Birthday"))->Caption() };
        nameAt = 0;
    }
    const QStringList last = { QStringLiteral("Иванов"), QStringLiteral("Петрова"),
        QStringLiteral("Сидоренко"), QStringLiteral("Кузнецов"), QStringLiteral("Смирнова"),
        QStringLiteral("Васильев"), QStringLiteral("Попова") };
    const QStringList first = { QStringLiteral("Пётр Сергеевич"), QStringLiteral("Анна Ивановна"),
        QStringLiteral("Олег Петрович"), QStringLiteral("Мария Олеговна"), QStringLiteral("Илья Андреевич") };
    QString text = columns.join(u';') + QStringLiteral("\r\n");
    for (int i = 0; i < ARows; ++i) {
        QStringList row;
        if (AShape == QLatin1String("ordinary")) {
            row << last[i % last.size()] + u' ' + first[(i / 7) % first.size()] + u' ' + QString::number(i)
                << QStringLiteral("+7 916 %1").arg(1000000 + qint64(i) * 7919 % 8999999)
                << QStringLiteral("45 %1 %2")
                       .arg(i % 100, 2, 10, QLatin1Char('0'))
                       .arg(100000 + i * 37 % 899999)
                << QStringLiteral("%1.%2.%3").arg(1 + i % 28).arg(1 + i % 12).arg(1940 + i % 60);
        } else {
            row = values;
            row[nameAt] = AShape == QLatin1String("latin")
                ? QStringLiteral("G%1").arg(i)
                : QStringLiteral("Гость %1").arg(i, 6, 10, QLatin1Char('0'));
        }
        text += row.join(u';') + QStringLiteral("\r\n");
    }
    return text;
}

// The peak resident memory and the time, as the last line of a step.
void PrintSpent(const QElapsedTimer& ATimer)
{
    Print(QStringLiteral("spent %1 s, peak %2 MiB")
              .arg(double(ATimer.elapsed()) / 1000, 0, 'f', 1)
              .arg(MiB(PeakResidentBytes()), 0, 'f', 0));
}

int Write(const QString& AFolder, int ARows, const QString& AShape)
{
    QDir().mkpath(AFolder);
    TFolder folder(AFolder);
    TQelTable* clients = folder.DataBase->Table(&ClientsTableSlot);
    clients->IncRefCount();
    const QString text = GuestList(clients, ARows, AShape);
    QElapsedTimer timer;
    timer.start();
    TOwnedPtr<TQelTable> temp = TQelTableClass::OfTable(clients)->CreateIndependent({}, nullptr);
    QStringList remarks;
    TImportReadResult read;
    ImportReadRecords(clients, temp.get(), text, true, remarks, &read);
    TIDs added;
    QStringList refused;
    ImportAddRecords(clients, temp.get(), added, refused, &read);
    Print(QStringLiteral("imported %1 of %2 rows (CSV %3 MiB)")
              .arg(added.size())
              .arg(ARows)
              .arg(MiB(text.toUtf8().size()), 0, 'f', 1));
    temp.reset();
    clients->DecRefCount();
    PrintSpent(timer);
    return added.size() == ARows ? 0 : 1;
}

// The processor time of the process so far, in seconds (all its threads):
// on a machine shared with other builds it tells the step's own work where
// the elapsed time also counts the waits for a processor.
double ProcessorSeconds()
{
    timespec spent {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// The time of a step per record, elapsed and of the processor since
// AProcessorFrom, as its last line but one.
void PrintPerRecord(const QElapsedTimer& ATimer, double AProcessorFrom, int ARecords)
{
    const double records = std::max(ARecords, 1);
    Print(QStringLiteral("per record %1 us, processor %2 us (%3 s)")
              .arg(double(ATimer.nsecsElapsed()) / 1000 / records, 0, 'f', 1)
              .arg((ProcessorSeconds() - AProcessorFrom) * 1e6 / records, 0, 'f', 1)
              .arg(ProcessorSeconds() - AProcessorFrom, 0, 'f', 2));
}

int Read(const QString& AFolder, bool ASilent, int APerRecords = 0)
{
    const double processor = ProcessorSeconds();
    QElapsedTimer timer;
    timer.start();
    TFolder folder(AFolder, ASilent);
    int records = -1;
    QString error;
    try {
        TQelTable* clients = folder.DataBase->Table(&ClientsTableSlot);
        clients->IncRefCount();
        records = clients->RecordCount();
        clients->DecRefCount();
    } catch (const std::exception& E) {
        error = ExceptionMessage(E);
    }
    Print(QStringLiteral("read %1 clients%2")
              .arg(records)
              .arg(error.isEmpty() ? QString() : QStringLiteral(": ") + error.left(300)));
    if (APerRecords > 0)
        PrintPerRecord(timer, processor, APerRecords);
    PrintSpent(timer);
    return 0;
}

int Delete(const QString& AFolder)
{
    TFolder folder(AFolder);
    TQelTable* clients = folder.DataBase->Table(&ClientsTableSlot);
    clients->IncRefCount();
    TIDs ids = clients->CollectAll();
    if (!ids.isEmpty())
        ids.removeFirst();
    const double processor = ProcessorSeconds();
    QElapsedTimer timer;
    timer.start();
    clients->DeleteRecords(ids, { feoNoSetWaitCursor });
    Print(QStringLiteral("deleted %1 clients, %2 left").arg(ids.size()).arg(clients->RecordCount()));
    PrintPerRecord(timer, processor, int(ids.size()));
    clients->DecRefCount();
    PrintSpent(timer);
    return 0;
}

// A session with the journal's undo rights; every question answered yes.
class TUndoSession : public TBenchSession
{
public:
    bool HasWriteAccess(TQelCustomTable*) const override { return true; }
    bool HasWriteAccess(const QString&) const override { return true; }
};

class TYesBox : public IMessageBoxService
{
public:
    int ShowMessageBox(const QString&, const QString&, unsigned) override { return IDYES; }
};

// The undo of the import from the journal (its first entry, which undoes
// its whole commit): the table read again without the added guests.
int Undo(const QString& AFolder)
{
    static TUndoSession session;
    TYesBox yes;
    IMessageBoxService* before = SetMessageBoxService(&yes);
    {
        TFolder folder(AFolder);
        TableHooks().UserSession = []() -> IQelUserSession* { return &session; };
        TQelTable* clients = folder.DataBase->Table(&ClientsTableSlot);
        clients->IncRefCount();
        TLogTable* log = LogTableOf(folder.DataBase.get());
        log->IncRefCount();
        TID entry;
        for (int i = 0; i < log->RecordCount() && entry.isEmpty(); ++i) {
            log->SetCurrentRecordIndex(i);
            if (!log->Transaction->Value().isEmpty())
                entry = log->Cur();
        }
        const int records = clients->RecordCount();
        const double processor = ProcessorSeconds();
        QElapsedTimer timer;
        timer.start();
        const bool undone = !entry.isEmpty() && TLogView::UndoActions({ entry });
        Print(QStringLiteral("undo %1: %2 clients, %3 before")
                  .arg(undone ? QStringLiteral("done") : QStringLiteral("FAILED"))
                  .arg(clients->RecordCount())
                  .arg(records));
        PrintPerRecord(timer, processor, records - clients->RecordCount());
        PrintSpent(timer);
        log->DecRefCount();
        clients->DecRefCount();
    }
    SetMessageBoxService(before);
    return 0;
}

int Compact(const QString& AFolder, bool ASilent)
{
    QElapsedTimer timer;
    timer.start();
    TFolder folder(AFolder, ASilent);
    bool done = false;
    QString error;
    try {
        done = folder.DataBase->Compound(false, false, 0);
    } catch (const std::exception& E) {
        error = ExceptionMessage(E);
    }
    Print(QStringLiteral("compaction%1 %2%3")
              .arg(ASilent ? QStringLiteral(" (silent)") : QString())
              .arg(done ? QStringLiteral("done") : QStringLiteral("FAILED"))
              .arg(error.isEmpty() ? QString() : QStringLiteral(": ") + error.left(300)));
    PrintSpent(timer);
    return 0;
}

#ifndef IMPORT_READ_BENCH_WRITER_ONLY
// What the readers count for each knot file of the folder's Data, against
// its bytes and its text.
int Count(const QString& AFolder)
{
    const QDir data(AFolder + QStringLiteral("/Data"));
    for (const QFileInfo& info :
        data.entryInfoList({ QStringLiteral("*.ts"), QStringLiteral("*.dat") }, QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly) || info.size() < 4)
            continue;
        QByteArray bytes = file.readAll();
        QByteArray stream = bytes.mid(4);
        QBuffer in(&stream);
        in.open(QIODevice::ReadOnly);
        QByteArray inflated;
        QBuffer target(&inflated);
        target.open(QIODevice::WriteOnly);
        DecompressStream(in, target, qint64(4) << 30);
        const QString text = QString::fromUtf8(inflated);
        inflated.clear();
        TKnotCostBound bound;
        bound.BytesPerCodeUnit = KnotFileCostPerCodeUnit;
        bound.Allowance = int64_t(1) << 50;
        qsizetype at = 0;
        TKnot::CountReading(
            [&](QString& AText, qsizetype AMax) {
                AText += QStringView(text).mid(at, AMax);
                at += AMax;
                return at < text.size();
            },
            bound);
        Print(QStringLiteral("  %1: %2 MiB, text %3 M characters, counted %4 MiB: %5 a byte, %6 a character")
                  .arg(info.fileName())
                  .arg(MiB(info.size()), 0, 'f', 2)
                  .arg(double(text.size()) / 1e6, 0, 'f', 1)
                  .arg(MiB(bound.HeldBytes), 0, 'f', 0)
                  .arg(double(bound.HeldBytes) / double(info.size()), 0, 'f', 1)
                  .arg(double(bound.HeldBytes) / double(text.size()), 0, 'f', 2));
    }
    return 0;
}
#endif

// The steps of a run, each a child process of this program, in the folder
// given or in a temporary one of their own.
class TChildSteps
{
public:
    TChildSteps(const QString& AProgram, const QString& AFolder)
        : FProgram(AProgram)
        , FFolder(AFolder)
    {
        if (FFolder.isEmpty()) {
            FTemporary = std::make_unique<QTemporaryDir>();
            FFolder = FTemporary->path();
        }
    }
    const QString& Folder() const { return FFolder; }
    void operator()(const QStringList& AArguments) const
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(FProgram, AArguments);
        child.waitForFinished(-1);
    }

private:
    QString FProgram;
    QString FFolder;
    std::unique_ptr<QTemporaryDir> FTemporary;
};

// The import and what follows it.
int Run(const QString& AProgram, int ARows, const QString& AShape, QString AFolder)
{
    const TChildSteps step(AProgram, AFolder);
    AFolder = step.Folder();
    Print(QStringLiteral("== %1 rows, %2").arg(ARows).arg(AShape));
    step({ QStringLiteral("write"), AFolder, QString::number(ARows), AShape });
    step({ QStringLiteral("count"), AFolder });
    step({ QStringLiteral("read"), AFolder });
    step({ QStringLiteral("read"), AFolder, QStringLiteral("silent") });
    step({ QStringLiteral("compact"), AFolder });
    step({ QStringLiteral("count"), AFolder });
    step({ QStringLiteral("read"), AFolder });
    // A guest edited, then a silent compaction rewrites the clients' file
    // and reads it whole.
    {
        TFolder folder(AFolder);
        TQelTable* clients = folder.DataBase->Table(&ClientsTableSlot);
        clients->IncRefCount();
        TUpdateBracket update(clients);
        clients->First();
        clients->Edit();
        clients->FieldByName(QStringLiteral("Notes"))->SetAsVariant(Variant(QStringLiteral("edited")));
        clients->Post();
        update.End();
        clients->DecRefCount();
    }
    step({ QStringLiteral("compact"), AFolder, QStringLiteral("silent") });
    step({ QStringLiteral("count"), AFolder });
    step({ QStringLiteral("read"), AFolder, QStringLiteral("silent") });
    return 0;
}

// The delete's steps, each a child process of this program.
int DeleteRun(const QString& AProgram, int ARows, const QString& AShape, QString AFolder)
{
    const TChildSteps step(AProgram, AFolder);
    AFolder = step.Folder();
    Print(QStringLiteral("== %1 guests deleted of %2, %3").arg(ARows).arg(ARows + 1).arg(AShape));
    step({ QStringLiteral("write"), AFolder, QString::number(ARows + 1), AShape });
    step({ QStringLiteral("compact"), AFolder });
    step({ QStringLiteral("delete"), AFolder });
    step({ QStringLiteral("read"), AFolder, QStringLiteral("per"), QString::number(ARows) });
    step({ QStringLiteral("compact"), AFolder });
    step({ QStringLiteral("read"), AFolder });
    return 0;
}

// The import undone from the journal, then the next start.
int UndoRun(const QString& AProgram, int ARows, const QString& AShape, QString AFolder)
{
    const TChildSteps step(AProgram, AFolder);
    AFolder = step.Folder();
    Print(QStringLiteral("== the import of %1 guests undone, %2").arg(ARows).arg(AShape));
    step({ QStringLiteral("write"), AFolder, QString::number(ARows), AShape });
    step({ QStringLiteral("undo"), AFolder });
    step({ QStringLiteral("read"), AFolder });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ReadLocalTimeZoneOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterModelTableDescriptors();
    InstallModelTableHooks();
    InstallCardHooks();
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    const bool silent = args.contains(QStringLiteral("silent"));
    if (command == QLatin1String("write") && args.size() >= 5)
        return Write(args[2], args[3].toInt(), args[4]);
    if (command == QLatin1String("read") && args.size() >= 3)
        return Read(args[2], silent,
            args.indexOf(QStringLiteral("per")) > 0
                ? args.value(args.indexOf(QStringLiteral("per")) + 1).toInt()
                : 0);
    if (command == QLatin1String("delete") && args.size() >= 3)
        return Delete(args[2]);
    if (command == QLatin1String("undo") && args.size() >= 3)
        return Undo(args[2]);
    if (command == QLatin1String("undorun") && args.size() >= 4)
        return UndoRun(app.applicationFilePath(), args[2].toInt(), args[3], args.value(4));
    if (command == QLatin1String("deleterun") && args.size() >= 4)
        return DeleteRun(app.applicationFilePath(), args[2].toInt(), args[3], args.value(4));
    if (command == QLatin1String("compact") && args.size() >= 3)
        return Compact(args[2], silent);
#ifndef IMPORT_READ_BENCH_WRITER_ONLY
    if (command == QLatin1String("count") && args.size() >= 3)
        return Count(args[2]);
#endif
    if (command == QLatin1String("run") && args.size() >= 4)
        return Run(app.applicationFilePath(), args[2].toInt(), args[3], args.value(4));
    Print(QStringLiteral(
        "Usage: ImportReadBench run <rows> <shape> [<folder>] | deleterun <rows> <shape> [<folder>] | "
        "undorun <rows> <shape> [<folder>] | write <folder> <rows> <shape> | delete <folder> | undo <folder> "
        "| "
        "read <folder> [silent] | compact <folder> [silent] | count <folder>"));
    return 2;
}
