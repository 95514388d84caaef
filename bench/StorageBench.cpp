// bench-library: quorvin_engine
// The storage engine against SQLite on the same records. Each row of the
// printed table is one workload done by both stores in the same run:
//   load    open a database folder and read a table of orders-like records
//           (the knot table file; the table loads on its first reference)
//           versus opening SQLite and selecting every row into memory; each
//           measurement runs in a child process of its own, so the peak
//           memory it adds over the process's start is that store's alone;
//   replay  a table file of 1,000 records plus K transaction files (one Add
//           or Edit each) versus K committed SQLite transactions left in the
//           write-ahead log, read back;
//   commit  one 20-field record written as a transaction file with its
//           Backups copy versus a one-row SQLite transaction (FULL and NORMAL);
//           a reference row times a bare durable new file of the same size
//           (create, write, fsync, rename, folder fsync), the least any
//           commit that makes a new file can take on this disk;
//   lookup  point look-up by identifier.
//   damaged (Quorvin only) reading damaged or extreme knot files, each in a
//           child of its own: a 1 MB table file that inflates to 1 GiB of
//           blanks, a 1.9 GB file of zeros and a 1.9 GB file of zeros behind
//           a valid header (marker and zlib header) (refused, as a table
//           load, in a silent session and as compaction reads them), a
//           table file with 1 GiB of blanks between two records, a
//           transaction file of 1 GiB of text of the smallest elements
//           (refused for what they would take), and the transaction files
//           of a 100,000-record import and of 1,000,000 Deletes (their
//           texts, and the peak memory of reading them against the text).
//   bounds  (Quorvin only) what the knot files the program writes count
//           (TKnotCostBound) against their text and their bytes on disk:
//           imports of 100,000 and 1,000,000 records (a commit of the
//           engine, and the guests' transaction of 26 fields) and the
//           table file compacted from the first, 1,000,000 Deletes and
//           Edits of one short field;
//   bombs   (Quorvin only) files made to cost far more than their bytes
//           (elements of a short text each, one element of millions of
//           attribute names of their own, a value that never ends) read
//           alone, dropped into a folder whose table loads, and eight of
//           them among 2,000 files read ahead on the reading threads (and
//           on one).
// Usage: StorageBench [--smoke] [--folder <work folder>] [--only <workload>] [--keep]
//        (bench/run builds Release and runs the full sizes; --only runs one
//        kind of workload, --keep leaves its folders for a profiler to run
//        a child on).
#include "common/cuCurrency.h"
#include "common/cuDateUtils.h"
#include "common/cuIniFiles.h"
#include "common/cuKnot.h"
#include "common/cuTextEncoding.h"
#include "common/cuUtils.h"
#include "common/unApplicationSession.h"
#include "engine/unQelCompound.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelIDs.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableDescriptors.h"
#include "engine/unQelTableFiles.h"
#include "engine/unQelTableHooks.h"
#include "engine/unQelTableSaveFormats.h"
#include "engine/unQelTransactions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#ifndef QUORVIN_BENCH_BUILD
#define QUORVIN_BENCH_BUILD "unknown"
#endif

namespace {

// ---------------------------------------------------------------- records

// One orders-like record: the identifier and nineteen values.
struct TSampleRecord
{
    QString ID, Name, Key, Guest, Phone, Email, Notes, Room, Client, Tariff;
    TDateTime DateFrom = 0, DateTo = 0, Created = 0;
    int Adults = 0, Children = 0, Nights = 0, State = 0;
    Currency Price, Paid, Discount;
};

class TSampleSource
{
public:
    explicit TSampleSource(quint32 ASeed)
        : FRandom(ASeed)
    {
    }
    TSampleRecord Next(int AIndex)
    {
        static const QString surnames[]
            = { QStringLiteral(u"Иванов"), QStringLiteral(u"Smith"), QStringLiteral(u"Петрова"),
                  QStringLiteral(u"Müller"), QStringLiteral(u"Сидоренко"), QStringLiteral(u"Garcia") };
        static const QString notes[]
            = { QString(), QStringLiteral(u"Поздний заезд"), QStringLiteral("Extra bed, quiet room"),
                  QString(), QStringLiteral(u"Трансфер из аэропорта в 14:30") };
        TSampleRecord r;
        r.ID = QStringLiteral("R%1").arg(AIndex, 8, 10, QLatin1Char('0')) + Random(13);
        r.Name = surnames[Pick(6)] + u' ' + QString::number(AIndex);
        r.Key = QString::number(100000 + Pick(899999));
        r.Guest = surnames[Pick(6)] + QStringLiteral(u" Анна");
        r.Phone = QStringLiteral("+7 912 %1").arg(Pick(10000000), 7, 10, QLatin1Char('0'));
        r.Email = QStringLiteral("guest%1@example.org").arg(AIndex);
        r.Notes = notes[Pick(5)];
        r.Room = QStringLiteral("Room%1").arg(Pick(60));
        r.Client = QStringLiteral("Client%1").arg(Pick(5000));
        r.Tariff = QStringLiteral("Tariff%1").arg(Pick(12));
        r.DateFrom = 45000 + Pick(1000);
        r.DateTo = r.DateFrom + 1 + Pick(14);
        r.Created = r.DateFrom - Pick(60) + 0.5;
        r.Adults = 1 + Pick(3);
        r.Children = Pick(3);
        r.Nights = int(r.DateTo - r.DateFrom);
        r.State = Pick(5);
        r.Price = Currency::FromInt(1500 + Pick(20000));
        r.Paid = Currency::FromInt(Pick(20000));
        r.Discount = Currency::FromInt(Pick(500));
        return r;
    }

private:
    int Pick(int ABound) { return int(FRandom.bounded(ABound)); }
    QString Random(int ALength)
    {
        static const QString alphabet
            = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        QString text(ALength, Qt::Uninitialized);
        for (QChar& c : text)
            c = alphabet[Pick(int(alphabet.size()))];
        return text;
    }
    QRandomGenerator FRandom;
};

// ---------------------------------------------------------------- Quorvin

const TQelTableSlot BookingsSlot { "Bookings" };

class TBookingsTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TBookingsTable"); }
    TQelStringField *Key = nullptr, *Guest = nullptr, *Phone = nullptr, *Email = nullptr, *Notes = nullptr;
    TQelRefField *Room = nullptr, *Client = nullptr, *Tariff = nullptr;
    TQelDateField *DateFrom = nullptr, *DateTo = nullptr, *Created = nullptr;
    TQelIntegerField *Adults = nullptr, *Children = nullptr, *Nights = nullptr, *State = nullptr;
    TQelCurrencyField *Price = nullptr, *Paid = nullptr, *Discount = nullptr;

    void Write(const TSampleRecord& R)
    {
        Name()->SetValue(R.Name);
        Key->SetValue(R.Key);
        Guest->SetValue(R.Guest);
        Phone->SetValue(R.Phone);
        Email->SetValue(R.Email);
        Notes->SetValue(R.Notes);
        Room->SetValue(R.Room);
        Client->SetValue(R.Client);
        Tariff->SetValue(R.Tariff);
        DateFrom->SetValue(R.DateFrom);
        DateTo->SetValue(R.DateTo);
        Created->SetValue(R.Created);
        Adults->SetValue(R.Adults);
        Children->SetValue(R.Children);
        Nights->SetValue(R.Nights);
        State->SetValue(R.State);
        Price->SetValue(R.Price);
        Paid->SetValue(R.Paid);
        Discount->SetValue(R.Discount);
    }

protected:
    TBookingsTable() = default;
    void CreateFields() override
    {
        AddNameField();
        Key = String("Key");
        Guest = String("Guest");
        Phone = String("Phone");
        Email = String("Email");
        Notes = String("Notes");
        Room = Field<TQelRefField>("Room");
        Client = Field<TQelRefField>("Client");
        Tariff = Field<TQelRefField>("Tariff");
        DateFrom = Field<TQelDateField>("DateFrom");
        DateTo = Field<TQelDateField>("DateTo");
        Created = Field<TQelDateField>("Created");
        Adults = Field<TQelIntegerField>("Adults");
        Children = Field<TQelIntegerField>("Children");
        Nights = Field<TQelIntegerField>("Nights");
        State = Field<TQelIntegerField>("State");
        Price = Field<TQelCurrencyField>("Price");
        Paid = Field<TQelCurrencyField>("Paid");
        Discount = Field<TQelCurrencyField>("Discount");
    }

private:
    template <class T> T* Field(const char* AName)
    {
        return TQelField::CreateEx<T>(this, QString::fromLatin1(AName));
    }
    TQelStringField* String(const char* AName) { return Field<TQelStringField>(AName); }
};

const TQelTableDescriptors& BenchDescriptors()
{
    static TQelTableDescriptors descriptors = [] {
        TQelTableDescriptors d;
        d.Add(&BookingsSlot, TQelTableClass::Of<TBookingsTable>(), QStringLiteral("B"),
            QStringLiteral("Bookings"), {});
        return d;
    }();
    return descriptors;
}

// The process-wide services a database needs: a machine identifier for
// transaction file names.
class TEngineEnvironment
{
public:
    TEngineEnvironment()
    {
        ResetTableHooks();
        FSession.SetMachineID(QStringLiteral("B00"));
        SetApplicationSession(&FSession);
    }
    ~TEngineEnvironment()
    {
        SetApplicationSession(nullptr);
        ResetTableHooks();
    }

private:
    TApplicationSession FSession;
};

struct TQuorvinFolder
{
    std::unique_ptr<TIniFile> Ini;
    std::unique_ptr<TQelDataBase> DataBase;
    TBookingsTable* Table = nullptr;

    explicit TQuorvinFolder(const QString& AFolder)
    {
        QDir().mkpath(AFolder + QStringLiteral("/Data"));
        Ini = std::make_unique<TIniFile>(AFolder + QStringLiteral("/State.ini"));
        DataBase = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), Ini.get(), &BenchDescriptors());
        Table = static_cast<TBookingsTable*>(DataBase->Table(&BookingsSlot));
    }
    ~TQuorvinFolder()
    {
        if (Referenced)
            Table->DecRefCount();
    }
    void Reference()
    {
        Table->IncRefCount();
        Referenced = true;
    }
    bool Referenced = false;
};

// Writes the table file of ACount records into the folder's data folder
// (no transaction files: the records are saved as a table file would be
// after a compaction).
void MakeQuorvinTableFile(const QString& AFolder, int ACount, quint32 ASeed)
{
    const QString data = AFolder + QStringLiteral("/Data/");
    QDir().mkpath(data);
    TableHooks().DataFolder = [data](TQelDataBase*) { return data; };
    {
        TQelDataBase dataBase;
        dataBase.SetDataBaseID(QStringLiteral("BenchDataBase"));
        auto* table
            = dataBase.CreateTable<TBookingsTable>(QStringLiteral("B"), QStringLiteral("Bookings"), {});
        table->IncRefCount();
        table->BeginUpdate();
        TSampleSource source(ASeed);
        for (int i = 0; i < ACount; ++i) {
            const TSampleRecord r = source.Next(i);
            table->AppendWithID(r.ID);
            table->Write(r);
            table->Post();
        }
        table->EndUpdate(false);
        table->SaveToLocalFile(0, table->Files()->Files(0)->LocalFileName());
        table->DecRefCount();
    }
    ResetTableHooks();
}

// ---------------------------------------------------------------- SQLite

class TSqlite
{
public:
    explicit TSqlite(const QString& AFileName)
    {
        if (sqlite3_open(AFileName.toUtf8().constData(), &FDb) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
    }
    ~TSqlite() { sqlite3_close(FDb); }
    TSqlite(const TSqlite&) = delete;
    TSqlite& operator=(const TSqlite&) = delete;

    void Exec(const char* ASql)
    {
        char* error = nullptr;
        if (sqlite3_exec(FDb, ASql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }
    sqlite3_stmt* Prepare(const char* ASql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FDb, ASql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        return statement;
    }
    sqlite3* Handle() const { return FDb; }

private:
    sqlite3* FDb = nullptr;
};

const char* const kCreateOrders
    = "CREATE TABLE IF NOT EXISTS orders(id TEXT PRIMARY KEY, name TEXT, key TEXT, guest TEXT, "
      "phone TEXT, email TEXT, notes TEXT, room TEXT, client TEXT, tariff TEXT, "
      "date_from REAL, date_to REAL, created REAL, adults INTEGER, children INTEGER, "
      "nights INTEGER, state INTEGER, price INTEGER, paid INTEGER, discount INTEGER)";
const char* const kInsertOrder
    = "INSERT OR REPLACE INTO orders VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const char* const kSelectOrders = "SELECT * FROM orders";
const char* const kSelectOrder = "SELECT * FROM orders WHERE id = ?";

void BindText(sqlite3_stmt* AStatement, int AIndex, const QString& AText)
{
    const QByteArray bytes = AText.toUtf8();
    sqlite3_bind_text(AStatement, AIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void BindRecord(sqlite3_stmt* S, const TSampleRecord& R)
{
    const QString* texts[]
        = { &R.ID, &R.Name, &R.Key, &R.Guest, &R.Phone, &R.Email, &R.Notes, &R.Room, &R.Client, &R.Tariff };
    for (int i = 0; i < 10; ++i)
        BindText(S, i + 1, *texts[i]);
    sqlite3_bind_double(S, 11, R.DateFrom);
    sqlite3_bind_double(S, 12, R.DateTo);
    sqlite3_bind_double(S, 13, R.Created);
    sqlite3_bind_int(S, 14, R.Adults);
    sqlite3_bind_int(S, 15, R.Children);
    sqlite3_bind_int(S, 16, R.Nights);
    sqlite3_bind_int(S, 17, R.State);
    sqlite3_bind_int64(S, 18, R.Price.Raw());
    sqlite3_bind_int64(S, 19, R.Paid.Raw());
    sqlite3_bind_int64(S, 20, R.Discount.Raw());
}

QString ColumnText(sqlite3_stmt* S, int AColumn)
{
    return QString::fromUtf8(
        reinterpret_cast<const char*>(sqlite3_column_text(S, AColumn)), sqlite3_column_bytes(S, AColumn));
}

// Reads the current row as the engine keeps it: strings as QString.
TSampleRecord ReadRow(sqlite3_stmt* S)
{
    TSampleRecord r;
    QString* texts[]
        = { &r.ID, &r.Name, &r.Key, &r.Guest, &r.Phone, &r.Email, &r.Notes, &r.Room, &r.Client, &r.Tariff };
    for (int i = 0; i < 10; ++i)
        *texts[i] = ColumnText(S, i);
    r.DateFrom = sqlite3_column_double(S, 10);
    r.DateTo = sqlite3_column_double(S, 11);
    r.Created = sqlite3_column_double(S, 12);
    r.Adults = sqlite3_column_int(S, 13);
    r.Children = sqlite3_column_int(S, 14);
    r.Nights = sqlite3_column_int(S, 15);
    r.State = sqlite3_column_int(S, 16);
    r.Price = Currency::FromRaw(sqlite3_column_int64(S, 17));
    r.Paid = Currency::FromRaw(sqlite3_column_int64(S, 18));
    r.Discount = Currency::FromRaw(sqlite3_column_int64(S, 19));
    return r;
}

std::vector<TSampleRecord> SelectAll(TSqlite& ADb)
{
    std::vector<TSampleRecord> rows;
    sqlite3_stmt* select = ADb.Prepare(kSelectOrders);
    while (sqlite3_step(select) == SQLITE_ROW)
        rows.push_back(ReadRow(select));
    sqlite3_finalize(select);
    return rows;
}

void OpenWal(TSqlite& ADb, const char* ASynchronous)
{
    ADb.Exec("PRAGMA journal_mode=WAL");
    ADb.Exec(ASynchronous);
    ADb.Exec(kCreateOrders);
}

void MakeSqliteFile(const QString& AFileName, int ACount, quint32 ASeed)
{
    TSqlite db(AFileName);
    OpenWal(db, "PRAGMA synchronous=NORMAL");
    db.Exec("BEGIN");
    sqlite3_stmt* insert = db.Prepare(kInsertOrder);
    TSampleSource source(ASeed);
    for (int i = 0; i < ACount; ++i) {
        BindRecord(insert, source.Next(i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("COMMIT");
    db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// ---------------------------------------------------------------- measuring

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM"). The peak is read
// there, not from getrusage: a child's ru_maxrss carries its parent's peak
// over the exec.
long StatusKiB(const char* AName)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(AName) && line.size() > qsizetype(strlen(AName))
                && line[strlen(AName)] == ':')
                return line.mid(qsizetype(strlen(AName)) + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A child's answer: milliseconds and the peak memory its load added, and
// what else it told.
struct TChildResult
{
    double Ms = 0;
    long PeakKiB = 0;
    QStringList More;
};

TChildResult RunChild(const QStringList& AArguments)
{
    QProcess child;
    child.start(
        QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("--child") } + AArguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        throw std::runtime_error("child failed: " + AArguments.join(u' ').toStdString() + "\n"
            + child.readAllStandardError().toStdString());
    const QStringList parts = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
    if (parts.size() < 2)
        throw std::runtime_error("child gave no result: " + AArguments.join(u' ').toStdString());
    return { parts[0].toDouble(), parts[1].toLong(), parts.mid(2) };
}

// The median of three child runs (the peak of the first).
TChildResult RunChildMedian(const QStringList& AArguments, int ARuns)
{
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < ARuns; ++i) {
        const TChildResult r = RunChild(AArguments);
        times.push_back(r.Ms);
        peak = std::max(peak, r.PeakKiB);
    }
    return { Median(times), peak, {} };
}

// ---------------------------------------------------------------- damaged files

// Text made as it is read: AHead, ACount bytes of AFill repeated, ATail (so
// that a file of a large text is compressed without holding it).
class TGeneratedText : public QIODevice
{
public:
    TGeneratedText(QByteArray AHead, QByteArray AFill, qint64 ACount, QByteArray ATail)
        : FHead(std::move(AHead))
        , FFill(AFill)
        , FCount(ACount)
        , FTail(std::move(ATail))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return FHead.size() + FCount + FTail.size() - FAt; }

protected:
    qint64 readData(char* AData, qint64 AMax) override
    {
        qint64 done = 0;
        const qint64 total = FHead.size() + FCount + FTail.size();
        while (done < AMax && FAt < total) {
            if (FAt < FHead.size()) {
                AData[done++] = FHead[FAt++];
            } else if (FAt < FHead.size() + FCount) {
                const qint64 at = (FAt - FHead.size()) % FFill.size();
                const qint64 n = std::min({ AMax - done, FHead.size() + FCount - FAt, FFill.size() - at });
                std::memcpy(AData + done, FFill.constData() + at, size_t(n));
                done += n;
                FAt += n;
            } else {
                AData[done++] = FTail[FAt - FHead.size() - FCount];
                ++FAt;
            }
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FHead;
    QByteArray FFill;
    qint64 FCount;
    QByteArray FTail;
    qint64 FAt = 0;
};

// A knot file (marker and compressed text) of a generated text.
void WriteGeneratedKnotFile(const QString& AFileName, const QByteArray& AHead, const QByteArray& AFill,
    qint64 ACount, const QByteArray& ATail)
{
    TGeneratedText text(AHead, AFill, ACount, ATail);
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + AFileName.toStdString());
    const char marker[4] = { 0x00, char(0xCA), char(0x9A), 0x3B };
    file.write(marker, 4);
    CompressStream(text, file);
}

// The transaction of an import of ACount guests into one table, as the
// import writes it: one Add a record, with the fields of a guest.
void WriteImportTransaction(const QString& AFileName, int ACount)
{
    std::unique_ptr<TQelTransaction> transaction
        = TQelTransaction::CreateNew(QStringLiteral("BenchDataBase"), QelAppName(), QelAppVersion());
    // Written ahead as a commit writes a large one (the same bytes), so
    // that a million records are not held as elements first.
    transaction->SetBracketDepth(2);
    QRandomGenerator random(4242);
    const auto digits = [&](int ALength) {
        QString text;
        for (int i = 0; i < ALength; ++i)
            text += QChar(u'0' + int(random.bounded(10)));
        return text;
    };
    for (int i = 0; i < ACount; ++i) {
        TKnot* r = transaction->WriteActionAdd(QStringLiteral("Guests"), GenerateUniqueID());
        r->WriteStr(QStringLiteral("Name"), QStringLiteral(u"Иванов-%1 Пётр Сергеевич").arg(i));
        r->WriteStr(QStringLiteral("LatinName"), QStringLiteral("Ivanov-%1 Petr Sergeevich").arg(i));
        r->WriteStr(QStringLiteral("Birthday"), QStringLiteral("1980-%1-%2").arg(1 + i % 12).arg(1 + i % 28));
        r->WriteStr(QStringLiteral("Sex"), QString::number(i % 2));
        r->WriteStr(QStringLiteral("Phone"), QStringLiteral("+7 9") + digits(9));
        r->WriteStr(QStringLiteral("Email"), QStringLiteral("guest%1@example.org").arg(i));
        r->WriteStr(QStringLiteral("Country"), QStringLiteral("RUS"));
        r->WriteStr(QStringLiteral("Region"), QStringLiteral(u"Московская область"));
        r->WriteStr(QStringLiteral("City"), QStringLiteral(u"Подольск"));
        r->WriteStr(QStringLiteral("Street"), QStringLiteral(u"ул. Большая Серпуховская"));
        r->WriteStr(QStringLiteral("House"), QString::number(1 + i % 200));
        r->WriteStr(QStringLiteral("Flat"), QString::number(1 + i % 300));
        r->WriteStr(QStringLiteral("PostCode"), digits(6));
        r->WriteStr(QStringLiteral("DocType"), QStringLiteral(u"Паспорт гражданина РФ"));
        r->WriteStr(QStringLiteral("DocSeries"), digits(4));
        r->WriteStr(QStringLiteral("DocNumber"), digits(6));
        r->WriteStr(
            QStringLiteral("DocIssued"), QStringLiteral(u"ГУ МВД России по г. Москве, отдел %1").arg(i % 90));
        r->WriteStr(QStringLiteral("DocDate"), QStringLiteral("2015-06-%1").arg(1 + i % 28));
        r->WriteStr(QStringLiteral("DocCode"), digits(3) + u'-' + digits(3));
        r->WriteStr(QStringLiteral("BirthPlace"), QStringLiteral(u"г. Москва"));
        r->WriteStr(QStringLiteral("Citizenship"), QStringLiteral("RUS"));
        r->WriteStr(QStringLiteral("Visits"), QString::number(i % 7));
        r->WriteStr(QStringLiteral("Discount"), QString::number(i % 15));
        r->WriteStr(
            QStringLiteral("Notes"), QStringLiteral(u"Постоянный гость, просит номер с видом на парк"));
        r->WriteStr(QStringLiteral("Created"), QStringLiteral("2024-02-09 13:45:%1").arg(i % 60));
        transaction->ActionsComplete();
    }
    transaction->AddTableCharNameUsed(QStringLiteral("G"));
    if (!transaction->SaveToFile(AFileName))
        throw std::runtime_error("cannot write the transaction");
}

// The transaction of ACount Deletes in one table, the densest the program
// writes (an element of one attribute, an identifier of 22 characters).
void WriteDeletesTransaction(const QString& AFileName, int ACount)
{
    std::unique_ptr<TQelTransaction> transaction
        = TQelTransaction::CreateNew(QStringLiteral("BenchDataBase"), QelAppName(), QelAppVersion());
    for (int i = 0; i < ACount; ++i)
        transaction->WriteActionDelete(QStringLiteral("Guests"), GenerateUniqueID());
    transaction->AddTableCharNameUsed(QStringLiteral("G"));
    if (!transaction->SaveToFile(AFileName))
        throw std::runtime_error("cannot write the transaction");
}

// A knot file (marker and compressed text) of a text of lines: AHead, the
// lines ALine(0) ... ALine(ACount - 1), ATail, compressed as the program
// compresses (zlib's default level) a block of lines at a time, so that a
// large text of lines of their own is never held.
void WriteLinesKnotFile(const QString& AFileName, const QByteArray& AHead, qint64 ACount,
    const std::function<QByteArray(qint64)>& ALine, const QByteArray& ATail)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + AFileName.toStdString());
    const char marker[4] = { 0x00, char(0xCA), char(0x9A), 0x3B };
    file.write(marker, 4);
    z_stream z {};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit");
    QByteArray out(1 << 16, Qt::Uninitialized);
    const auto deflated = [&](const QByteArray& AInput, int AFlush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AInput.constData()));
        z.avail_in = uInt(AInput.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, AFlush);
            file.write(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    QByteArray block = AHead;
    for (qint64 i = 0; i < ACount; ++i) {
        block += ALine(i);
        if (block.size() >= (1 << 16)) {
            deflated(block, Z_NO_FLUSH);
            block.clear();
        }
    }
    deflated(block + ATail, Z_FINISH);
    deflateEnd(&z);
}

// A transaction of ACount Edits of one short field in one table (a fill
// of a number column by one value), as dense as Deletes.
void WriteEditsTransaction(const QString& AFileName, int ACount)
{
    std::unique_ptr<TQelTransaction> transaction
        = TQelTransaction::CreateNew(QStringLiteral("BenchDataBase"), QelAppName(), QelAppVersion());
    for (int i = 0; i < ACount; ++i)
        transaction->WriteActionEdit(QStringLiteral("Guests"), GenerateUniqueID())
            ->WriteInt(QStringLiteral("Visits"), 5);
    transaction->AddTableCharNameUsed(QStringLiteral("G"));
    if (!transaction->SaveToFile(AFileName))
        throw std::runtime_error("cannot write the transaction");
}

// A child's reading of a damaged or extreme file: "ms KiB" of the reading
// (refused or read).
int DamagedChild(const QString& AMode, const QString& APath)
{
    TApplicationSession session;
    session.SetSilent(AMode == u"silent");
    SetApplicationSession(&session);
    const long before = StatusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    TOwnedPtr<TKnot> knot = New<TKnot>();
    bool united = false;
    int children = 0;
    try {
        if (AMode == u"compaction") {
            ReadKnotFileStrict(*knot, APath, united);
        } else if (AMode == u"transaction") {
            TQelTransaction transaction;
            transaction.LoadFromFile(APath, true);
            children = transaction.Data()->SubCount();
        } else {
            TKnotChildSink sink;
            sink.Child = [&](TKnot&) { ++children; };
            LoadKnotFromFileInPieces(*knot, APath, united, sink, {});
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(AMode), E.what());
        children = -1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    SetApplicationSession(nullptr);
    // The children read (-1: refused; 0 for a table file read whole).
    std::printf("%.3f %ld %d\n", ms, StatusKiB("VmHWM") - before, children);
    return 0;
}

// A child's count of what a knot file's document takes as the reader
// counts it (TKnotCostBound, no bound), read whole or (APieces) handing
// the root's children over one by one: "ms KiB <code units> <bytes>", the
// bytes at their most.
int CountChild(const QString& APath, bool APieces)
{
    const long before = StatusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    QFile file(APath);
    char marker[4];
    if (!file.open(QIODevice::ReadOnly) || file.read(marker, 4) != 4)
        throw std::runtime_error("cannot read " + APath.toStdString());
    TInflater inflater(
        [&](char* AData, qsizetype AMax) { return qsizetype(file.read(AData, AMax)); }, qint64(4) << 30);
    TTextPieces pieces;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    TKnotCostBound bound;
    bound.Allowance = std::numeric_limits<int64_t>::max() / 4;
    int64_t most = 0;
    bound.Reserve = [&](int64_t ABytes) {
        most = std::max(most, ABytes);
        return ABytes;
    };
    const TKnotTextSource source = [&](QString& AText, qsizetype) {
        const qsizetype got = inflater.Read(buffer.data(), buffer.size());
        pieces.Append(QByteArrayView(buffer.constData(), got), inflater.AtEnd(), AText);
        return !inflater.AtEnd();
    };
    TOwnedPtr<TKnot> knot = New<TKnot>();
    if (APieces) {
        TKnotChildSink sink;
        sink.Child = [](TKnot&) {};
        knot->LoadFromSource(source, sink, &bound);
    } else {
        knot->LoadFromSource(source, &bound);
    }
    if (knot->State() & ksInvalidStructure)
        throw std::runtime_error("not read whole: " + APath.toStdString());
    std::printf("%.3f %ld %lld %lld\n", double(timer.nsecsElapsed()) / 1e6, StatusKiB("VmHWM") - before,
        static_cast<long long>(bound.ReadCodeUnits), static_cast<long long>(most));
    return 0;
}

// What a child does: load a store and report the time and peak memory.
int ChildMain(const QStringList& AArguments)
{
    const QString what = AArguments.value(0), store = AArguments.value(1), path = AArguments.value(2);
    if (what == u"damaged")
        return DamagedChild(store, path);
    if (what == u"count")
        return CountChild(path, store == u"pieces");
    const int expected = AArguments.value(3).toInt();
    const long before = StatusKiB("VmRSS");
    QElapsedTimer timer;
    int count = 0;
    double ms = 0;
    // The time stops once every record is in memory, before the store is freed.
    if (store == u"quorvin") {
        TEngineEnvironment environment;
        if (AArguments.size() > 4)
            SetTransactionReadThreads(AArguments.value(4).toInt());
        timer.start();
        TQuorvinFolder folder(path);
        folder.Reference();
        count = folder.Table->RecordCount();
        ms = double(timer.nsecsElapsed()) / 1e6;
    } else {
        timer.start();
        TSqlite db(path);
        if (what == u"replay")
            db.Exec("PRAGMA wal_autocheckpoint=0");
        const std::vector<TSampleRecord> rows = SelectAll(db);
        count = int(rows.size());
        ms = double(timer.nsecsElapsed()) / 1e6;
    }
    // (-1: any count, told after the peak)
    if (expected >= 0 && count != expected) {
        std::fprintf(
            stderr, "%s %s: %d records, expected %d\n", qPrintable(what), qPrintable(store), count, expected);
        return 2;
    }
    // With the most the knot files read at once held against their budget.
    std::printf("%.3f %ld %lld %d\n", ms, StatusKiB("VmHWM") - before,
        static_cast<long long>(TakeKnotReadBytesPeak()), count);
    return 0;
}

// ---------------------------------------------------------------- the table

struct TRow
{
    QString Workload, Size, Quorvin, Sqlite;
    double Ratio = 0;
};

QString Ms(double AMs)
{
    return AMs >= 100 ? QStringLiteral("%1 ms").arg(AMs, 0, 'f', 0)
                      : QStringLiteral("%1 ms").arg(AMs, 0, 'f', 2);
}
QString Us(double AUs)
{
    return QStringLiteral("%1 us").arg(AUs, 0, 'f', AUs >= 100 ? 0 : 2);
}
QString MiB(long AKiB)
{
    return QStringLiteral("%1 MiB").arg(double(AKiB) / 1024, 0, 'f', 1);
}

void Damaged(const QString& AWork, bool ASmoke, bool AKeep, std::vector<TRow>& ARows)
{
    const qint64 gib = ASmoke ? qint64(16) << 20 : qint64(1) << 30;
    const QString inflating = AWork + QStringLiteral("/Inflating.dat");
    WriteGeneratedKnotFile(inflating, "\xEF\xBB\xBF", " ", gib, "<Table/>");
    // Files of zeros (with holes), the second behind a knot file's marker and
    // a zlib header.
    const qint64 zerosSize = ASmoke ? qint64(32) << 20 : qint64(1900) << 20;
    const auto makeZeros = [&](const QString& AFileName, const QByteArray& AHead) {
        QFile file(AFileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(AHead) != AHead.size() || !file.resize(zerosSize))
            throw std::runtime_error("cannot make the file of zeros");
    };
    const QString zeros = AWork + QStringLiteral("/Zeros.dat");
    makeZeros(zeros, {});
    const QString headerZeros = AWork + QStringLiteral("/HeaderZeros.dat");
    makeZeros(headerZeros, QByteArray("\x00\xCA\x9A\x3B\x78\x9C", 6));
    const QString blanks = AWork + QStringLiteral("/Blanks.dat");
    WriteGeneratedKnotFile(blanks, "\xEF\xBB\xBF<Table><R N=\"1\"/>", " ", gib, "<R N=\"2\"/></Table>");
    // Just under the transaction bound: 1 GiB of text less a little (at the
    // smoke size 1 MiB, read whole).
    const QString smallest = AWork + QStringLiteral("/20240209_134501008{T}1A2.ts");
    const QByteArray element = "<T.Add ID=\"x\" Name=\"a\"/>\n";
    const qint64 elements = ((ASmoke ? qint64(1) << 20 : gib) - 4096) / element.size();
    WriteGeneratedKnotFile(smallest, "\xEF\xBB\xBF<Transaction AppName=\"Quorvin\" AppVersion=\"8.01\">\n",
        element, elements * element.size(), "</Transaction>\n");
    const QString import = AWork + QStringLiteral("/20240209_134501007{G}1A2.ts");
    const int importCount = ASmoke ? 1000 : 100000;
    WriteImportTransaction(import, importCount);
    const QString deletes = AWork + QStringLiteral("/20240209_134501009{G}1A2.ts");
    const int deletesCount = ASmoke ? 1000 : 1000000;
    WriteDeletesTransaction(deletes, deletesCount);
    const auto mib
        = [](qint64 ABytes) { return QStringLiteral("%1 MiB").arg(double(ABytes) / (1 << 20), 0, 'f', 1); };
    const auto add = [&](const QString& AName, const QString& ASize, const TChildResult& AResult) {
        ARows.push_back({ AName + QStringLiteral(": time"), ASize, Ms(AResult.Ms), QStringLiteral("-"), 0 });
        ARows.push_back({ AName + QStringLiteral(": peak memory added"), ASize, MiB(AResult.PeakKiB),
            QStringLiteral("-"), 0 });
    };
    for (const char* mode : { "normal", "silent", "compaction" }) {
        add(QStringLiteral("damaged: inflates to blanks, %1").arg(QLatin1String(mode)),
            mib(QFileInfo(inflating).size()),
            RunChild({ QStringLiteral("damaged"), QLatin1String(mode), inflating }));
        add(QStringLiteral("damaged: zeros, %1").arg(QLatin1String(mode)), mib(QFileInfo(zeros).size()),
            RunChild({ QStringLiteral("damaged"), QLatin1String(mode), zeros }));
        add(QStringLiteral("damaged: zeros behind a header, %1").arg(QLatin1String(mode)),
            mib(QFileInfo(headerZeros).size()),
            RunChild({ QStringLiteral("damaged"), QLatin1String(mode), headerZeros }));
    }
    add(QStringLiteral("damaged: blanks between two records"), mib(QFileInfo(blanks).size()),
        RunChild({ QStringLiteral("damaged"), QStringLiteral("normal"), blanks }));
    add(QStringLiteral("transaction of %1 smallest elements").arg(elements),
        mib(QFileInfo(smallest).size()) + QStringLiteral(" / text ") + mib(elements * element.size()),
        RunChild({ QStringLiteral("damaged"), QStringLiteral("transaction"), smallest }));
    // A transaction's text, inflated, against the memory of reading it.
    const auto readTransaction = [&](const QString& AName, const QString& AFileName) {
        qint64 text = 0;
        {
            QFile file(AFileName);
            file.open(QIODevice::ReadOnly);
            file.seek(4);
            QByteArray inflated;
            QBuffer target(&inflated);
            target.open(QIODevice::WriteOnly);
            DecompressStream(file, target, qint64(4) << 30);
            text = inflated.size();
        }
        const TChildResult read
            = RunChild({ QStringLiteral("damaged"), QStringLiteral("transaction"), AFileName });
        add(AName, mib(QFileInfo(AFileName).size()) + QStringLiteral(" / text ") + mib(text), read);
        ARows.push_back({ AName + QStringLiteral(": peak memory / text"), mib(text),
            QStringLiteral("%1x").arg(double(read.PeakKiB) * 1024 / double(text), 0, 'f', 2),
            QStringLiteral("-"), 0 });
    };
    readTransaction(QStringLiteral("transaction of a %1-record import").arg(importCount), import);
    readTransaction(QStringLiteral("transaction of %1 Deletes").arg(deletesCount), deletes);
    QFile::remove(inflating);
    QFile::remove(zeros);
    QFile::remove(headerZeros);
    QFile::remove(blanks);
    QFile::remove(smallest);
    // The transactions are left for a profiler with --keep (the others are large).
    if (!AKeep) {
        QFile::remove(import);
        QFile::remove(deletes);
    }
}

// ---------------------------------------------------------------- bounds

// An import of ACount records into the bookings table in one commit, as
// the engine writes it, into a folder without a table file.
void MakeImportFolder(const QString& AFolder, int ACount)
{
    QDir(AFolder).removeRecursively();
    TEngineEnvironment environment;
    TQuorvinFolder quorvin(AFolder);
    quorvin.DataBase->SetDataBaseID(QStringLiteral("BenchDataBase"));
    quorvin.DataBase->SetBackupTransactions(false);
    quorvin.Reference();
    TSampleSource source(31);
    quorvin.Table->BeginUpdate();
    for (int i = 0; i < ACount; ++i) {
        const TSampleRecord r = source.Next(i);
        quorvin.Table->AppendWithID(r.ID);
        quorvin.Table->Write(r);
        quorvin.Table->Post();
    }
    quorvin.Table->EndUpdate();
}

// Folds the folder's transaction files into its table file, as a silent
// compaction does (it reads every table file whole first).
void CompactFolder(const QString& AFolder)
{
    TApplicationSession session;
    session.SetMachineID(QStringLiteral("B00"));
    session.SetSilent(true);
    SetApplicationSession(&session);
    RegisterTableSaveFormats();
    {
        auto dataBase = TQelDataBase::CreateEx(AFolder, QStringLiteral("Data"), nullptr, &BenchDescriptors());
        dataBase->SetBackupDataFiles(false);
        if (!dataBase->Compound(false, false, 0))
            throw std::runtime_error("compaction failed: " + AFolder.toStdString());
    }
    SetApplicationSession(nullptr);
}

// Writes ACount transaction files of one booking added each into AFolder's
// data folder, numbered from AFirst on (each number names the file
// 20240209_<ten times the number>{B}B00.ts).
void WriteOrdinaryTransactions(const QString& AFolder, int AFirst, int ACount)
{
    TSampleSource source(41);
    for (int i = 0; i < ACount; ++i) {
        const TSampleRecord r = source.Next(AFirst + i);
        std::unique_ptr<TQelTransaction> transaction
            = TQelTransaction::CreateNew(QStringLiteral("BenchDataBase"), QelAppName(), QelAppVersion());
        TKnot* add = transaction->WriteActionAdd(QStringLiteral("Bookings"), r.ID);
        add->WriteStr(QStringLiteral("Name"), r.Name);
        add->WriteStr(QStringLiteral("Guest"), r.Guest);
        add->WriteStr(QStringLiteral("Phone"), r.Phone);
        add->WriteStr(QStringLiteral("Room"), r.Room);
        add->WriteDate(QStringLiteral("DateFrom"), r.DateFrom);
        add->WriteDate(QStringLiteral("DateTo"), r.DateTo);
        add->WriteInt(QStringLiteral("Adults"), r.Adults);
        transaction->AddTableCharNameUsed(QStringLiteral("B"));
        if (!transaction->SaveToFile(AFolder
                + QStringLiteral("/Data/20240209_%1{B}B00.ts")
                      .arg(qint64(AFirst + i) * 10, 9, 10, QLatin1Char('0'))))
            throw std::runtime_error("cannot write a transaction");
    }
}

void Bounds(const QString& AWork, bool ASmoke)
{
    const auto mib = [](double ABytes) { return QStringLiteral("%1").arg(ABytes / (1 << 20), 0, 'f', 1); };
    std::printf("\n%-44s %10s %10s %10s %8s %8s %10s %9s\n", "file the program writes (MiB)", "on disk",
        "text", "counted", "a char", "a byte", "read: peak", "time");
    // What a file's document counts read whole, and (APieces) a table
    // file's record at its most read in pieces.
    const auto measure = [&](const QString& AName, const QString& AFileName, bool ATable) {
        const double size = double(QFileInfo(AFileName).size());
        const TChildResult count = RunChild({ QStringLiteral("count"), QStringLiteral("whole"), AFileName });
        const double units = count.More.value(0).toDouble();
        const double counted = count.More.value(1).toDouble();
        // The engine's own reading: as a transaction, or a table file as
        // compaction checks it (whole).
        const TChildResult read = RunChild({ QStringLiteral("damaged"),
            ATable ? QStringLiteral("compaction") : QStringLiteral("transaction"), AFileName });
        std::printf("%-44s %10s %10s %10s %8.2f %8.1f %10s %8.1fs%s\n", qPrintable(AName),
            qPrintable(mib(size)), qPrintable(mib(units)), qPrintable(mib(counted)), counted / units,
            counted / size, qPrintable(mib(double(read.PeakKiB) * 1024)), read.Ms / 1000,
            read.More.value(0) == u"-1" ? " REFUSED" : "");
        if (ATable) {
            const TChildResult pieces
                = RunChild({ QStringLiteral("count"), QStringLiteral("pieces"), AFileName });
            std::printf("%-44s %10s %10s %10s (one record at its most, read in pieces)\n", "", "", "",
                qPrintable(QString::number(pieces.More.value(1).toLongLong())));
        }
        std::fflush(stdout);
    };
    const std::vector<int> sizes = ASmoke ? std::vector<int> { 2000 } : std::vector<int> { 100000, 1000000 };
    for (int n : sizes) {
        const QString folder = AWork + QStringLiteral("/import%1").arg(n);
        MakeImportFolder(folder, n);
        const QStringList made = QDir(folder + QStringLiteral("/Data")).entryList({ QStringLiteral("*.ts") });
        if (made.size() != 1)
            throw std::runtime_error("the import made no single transaction file");
        measure(QStringLiteral("bookings: import of %1 (one commit)").arg(n),
            folder + QStringLiteral("/Data/") + made.first(), false);
        CompactFolder(folder);
        measure(QStringLiteral("bookings: its table file, compacted"),
            folder + QStringLiteral("/Data/Bookings.dat"), true);
        QDir(folder).removeRecursively();
        const QString guests = AWork + QStringLiteral("/guests%1.ts").arg(n);
        WriteImportTransaction(guests, n);
        measure(QStringLiteral("guests: import of %1, 26 fields").arg(n), guests, false);
        QFile::remove(guests);
    }
    const int dense = ASmoke ? 2000 : 1000000;
    const QString deletes = AWork + QStringLiteral("/deletes.ts");
    WriteDeletesTransaction(deletes, dense);
    measure(QStringLiteral("%1 Deletes").arg(dense), deletes, false);
    QFile::remove(deletes);
    const QString edits = AWork + QStringLiteral("/edits.ts");
    WriteEditsTransaction(edits, dense);
    measure(QStringLiteral("%1 Edits of one number").arg(dense), edits, false);
    QFile::remove(edits);
}

// Files made to cost far more than their bytes, read alone, dropped into a
// folder whose table loads, and eight among 2,000 files.
void Bombs(const QString& AWork, bool ASmoke)
{
    const auto mib = [](double ABytes) { return QStringLiteral("%1").arg(ABytes / (1 << 20), 0, 'f', 1); };
    const QByteArray head = "\xEF\xBB\xBF<Transaction AppName=\"Quorvin\" AppVersion=\"8.01\">";
    const auto texts = [&](const QString& AFileName, qint64 ATextBytes) {
        const QByteArray line = "<a>" + QByteArray(23, 'x') + "</a>";
        WriteLinesKnotFile(
            AFileName, head, ATextBytes / line.size(), [&](qint64) { return line; }, "</Transaction>");
    };
    const qint64 mb = ASmoke ? 1024 : 1 << 20;
    const QString bigTexts = AWork + QStringLiteral("/20240209_000000001{B}B00.ts");
    texts(bigTexts, 1020 * mb);
    const QString smallTexts = AWork + QStringLiteral("/20240209_000000002{B}B00.ts");
    texts(smallTexts, 256 * mb);
    const QString midTexts = AWork + QStringLiteral("/20240209_000000003{B}B00.ts");
    texts(midTexts, 128 * mb);
    const QString names = AWork + QStringLiteral("/20240209_000000004{B}B00.ts");
    const qint64 attributes = ASmoke ? 10000 : 9500000;
    WriteLinesKnotFile(
        names, head + "<Bookings.Add ID=\"x\"", attributes,
        [](qint64 I) { return " r7_" + QByteArray::number(I) + "=\"\""; }, "/></Transaction>");
    // A value that never ends, in a text just under the transaction bound:
    // refused at the longest step, once the window holds it.
    const QString step = AWork + QStringLiteral("/20240209_000000005{B}B00.ts");
    const QByteArray letters(1 << 16, 'a');
    WriteLinesKnotFile(
        step, head + "<Bookings.Add ID=\"s\" Name=\"", 1020 * mb / letters.size(),
        [&](qint64) { return letters; }, "\"/></Transaction>");
    std::printf("\n%-44s %10s %10s %12s %10s\n", "file made to cost more (MiB)", "on disk", "time",
        "peak added", "outcome");
    const auto alone = [&](const QString& AName, const QString& AFileName, double AText) {
        const TChildResult read
            = RunChild({ QStringLiteral("damaged"), QStringLiteral("transaction"), AFileName });
        std::printf("%-44s %10s %9.1fs %12s %10s\n",
            qPrintable(AName + QStringLiteral(", text ") + mib(AText)),
            qPrintable(mib(double(QFileInfo(AFileName).size()))), read.Ms / 1000,
            qPrintable(mib(double(read.PeakKiB) * 1024)),
            read.More.value(0) == u"-1" ? "refused"
                                        : qPrintable(QStringLiteral("read, %1").arg(read.More.value(0))));
        std::fflush(stdout);
    };
    alone(QStringLiteral("elements of a text each"), bigTexts, 1020.0 * double(mb));
    alone(QStringLiteral("elements of a text each"), smallTexts, 256.0 * double(mb));
    qint64 namesText = head.size() + 36;
    for (qint64 i = 0; i < attributes; ++i)
        namesText += 7 + QByteArray::number(i).size();
    alone(QStringLiteral("attributes of names of their own"), names, double(namesText));
    alone(QStringLiteral("a value that never ends"), step, 1020.0 * double(mb));

    // Dropped into a folder whose table loads, alone and as eight among
    // 2,000 files, read ahead on the reading threads (and on one).
    const int tableRecords = ASmoke ? 100 : 1000;
    const int files = ASmoke ? 40 : 2000;
    std::printf("\n%-60s %8s %10s %12s %14s %8s\n", "folder: the table loads (threads)", "files", "time",
        "peak added", "budget's peak", "records");
    const auto folder = [&](const QString& AName, const QString& ABomb, int ABombs, int AFiles) {
        const QString path = AWork + QStringLiteral("/folder");
        QDir(path).removeRecursively();
        MakeQuorvinTableFile(path, tableRecords, 7);
        const int ordinary = AFiles - ABombs;
        WriteOrdinaryTransactions(path, 100, ordinary);
        // The bombs' names sort among the ordinary files', spread out.
        for (int i = 0; i < ABombs; ++i)
            QFile::copy(ABomb,
                path
                    + QStringLiteral("/Data/20240209_%1{B}B00.ts")
                          .arg(qint64(100 + (i + 1) * ordinary / (ABombs + 1)) * 10 + 5, 9, 10,
                              QLatin1Char('0')));
        for (const QString& threads : { QStringLiteral("8"), QStringLiteral("1") }) {
            if (ABombs == 1 && threads == u"1")
                break;
            const TChildResult r = RunChild(
                { QStringLiteral("load"), QStringLiteral("quorvin"), path, QStringLiteral("-1"), threads });
            std::printf("%-60s %8d %9.1fs %12s %14s %8s\n",
                qPrintable(AName + QStringLiteral(" (") + threads + u')'), AFiles, r.Ms / 1000,
                qPrintable(MiB(r.PeakKiB)), qPrintable(mib(r.More.value(0).toDouble())),
                qPrintable(QStringLiteral("%1/%2").arg(r.More.value(1)).arg(tableRecords + ordinary)));
            std::fflush(stdout);
        }
        QDir(path).removeRecursively();
    };
    folder(QStringLiteral("one file of 256 MiB of text, elements of a text each"), smallTexts, 1, 1);
    folder(QStringLiteral("eight of 1,020 MiB of text among 2,000"), bigTexts, 8, files);
    folder(QStringLiteral("eight of 128 MiB of text among 1,800"), midTexts, 8, files * 9 / 10);
    folder(QStringLiteral("eight of attribute names among 2,000"), names, 8, files);
    folder(QStringLiteral("eight values that never end among 2,000"), step, 8, files);
    for (const QString& file : { bigTexts, smallTexts, midTexts, names, step })
        QFile::remove(file);
}

void PrintTable(const std::vector<TRow>& ARows)
{
    std::printf("\n%-36s %-8s %16s %16s %8s\n", "workload", "size", "Quorvin", "SQLite", "Q/S");
    for (const TRow& r : ARows) {
        // A row of the engine alone has no ratio.
        const QString ratio
            = r.Ratio > 0 ? QStringLiteral("%1x").arg(r.Ratio, 0, 'f', 2) : QStringLiteral("-");
        std::printf("%-36s %-8s %16s %16s %8s\n", qPrintable(r.Workload), qPrintable(r.Size),
            qPrintable(r.Quorvin), qPrintable(r.Sqlite), qPrintable(ratio));
    }
}

QString CpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    return QStringLiteral("unknown");
}

void PrintMachine(const QString& AFolder)
{
    const QStorageInfo storage(AFolder);
    std::printf("machine: %s, %d cores, %s\n", qPrintable(CpuModel()), QThread::idealThreadCount(),
        qPrintable(QSysInfo::prettyProductName()));
    std::printf("disk:    %s (%s on %s)\n", qPrintable(AFolder), storage.fileSystemType().constData(),
        storage.device().constData());
    std::printf("build:   %s; SQLite %s\n", QUORVIN_BENCH_BUILD, sqlite3_libversion());
}

// ---------------------------------------------------------------- workloads

void Load(const QString& AWork, int ACount, int ARuns, std::vector<TRow>& ARows)
{
    const QString folder = AWork + QStringLiteral("/load%1").arg(ACount);
    const QString sqliteFile = AWork + QStringLiteral("/load%1.sqlite").arg(ACount);
    MakeQuorvinTableFile(folder, ACount, 7);
    MakeSqliteFile(sqliteFile, ACount, 7);
    const QString n = QString::number(ACount);
    const TChildResult q
        = RunChildMedian({ QStringLiteral("load"), QStringLiteral("quorvin"), folder, n }, ARuns);
    const TChildResult s
        = RunChildMedian({ QStringLiteral("load"), QStringLiteral("sqlite"), sqliteFile, n }, ARuns);
    ARows.push_back({ QStringLiteral("load: time"), n, Ms(q.Ms), Ms(s.Ms), q.Ms / s.Ms });
    ARows.push_back({ QStringLiteral("load: peak memory added"), n, MiB(q.PeakKiB), MiB(s.PeakKiB),
        double(q.PeakKiB) / double(s.PeakKiB) });
}

constexpr int kReplayBase = 1000;

void Replay(const QString& AWork, int ATransactions, int ARuns, std::vector<TRow>& ARows)
{
    const QString folder = AWork + QStringLiteral("/replay%1").arg(ATransactions);
    const QString sqliteFile = AWork + QStringLiteral("/replay%1.sqlite").arg(ATransactions);
    MakeQuorvinTableFile(folder, kReplayBase, 11);
    MakeSqliteFile(sqliteFile, kReplayBase, 11);
    // Every other change adds a record, the others edit one of the base.
    TSampleSource source(12);
    int added = 0;
    {
        TEngineEnvironment environment;
        TQuorvinFolder quorvin(folder);
        quorvin.Reference();
        TSqlite db(sqliteFile);
        OpenWal(db, "PRAGMA synchronous=NORMAL");
        db.Exec("PRAGMA wal_autocheckpoint=0");
        sqlite3_stmt* insert = db.Prepare(kInsertOrder);
        TSampleSource base(11);
        std::vector<QString> baseIDs;
        for (int i = 0; i < kReplayBase; ++i)
            baseIDs.push_back(base.Next(i).ID);
        for (int i = 0; i < ATransactions; ++i) {
            TSampleRecord r = source.Next(kReplayBase + i);
            if (i % 2 == 0) {
                quorvin.Table->AppendWithID(r.ID);
                ++added;
            } else {
                r.ID = baseIDs[size_t(i) % baseIDs.size()];
                quorvin.Table->Locate(r.ID);
                quorvin.Table->Edit();
            }
            quorvin.Table->Write(r);
            quorvin.Table->Post();
            db.Exec("BEGIN");
            BindRecord(insert, r);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            db.Exec("COMMIT");
        }
        sqlite3_finalize(insert);
        // The log must survive the close: without it the readers would see
        // a checkpointed file instead of committed transactions.
        sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    const QString n = QString::number(kReplayBase + added);
    const QString size = QString::number(ATransactions);
    const TChildResult q
        = RunChildMedian({ QStringLiteral("replay"), QStringLiteral("quorvin"), folder, n }, ARuns);
    const TChildResult s
        = RunChildMedian({ QStringLiteral("replay"), QStringLiteral("sqlite"), sqliteFile, n }, ARuns);
    ARows.push_back({ QStringLiteral("replay: open and read back"), size, Ms(q.Ms), Ms(s.Ms), q.Ms / s.Ms });
}

// Microseconds to make ABytes a durable new file in AFolder: written under a
// temporary name, synced, renamed into place and the folder synced.
double DurableNewFileUs(const QByteArray& AFolder, int AIndex, const QByteArray& ABytes)
{
    const QByteArray temporary = AFolder + "/~" + QByteArray::number(AIndex);
    const QByteArray name = AFolder + '/' + QByteArray::number(AIndex) + ".ts";
    QElapsedTimer timer;
    timer.start();
    errno = 0;
    const int file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const int folder = ::open(AFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool done = file >= 0 && folder >= 0
        && ::write(file, ABytes.constData(), size_t(ABytes.size())) == ABytes.size() && ::fsync(file) == 0;
    if (file >= 0 && ::close(file) != 0)
        done = false;
    done = done && ::rename(temporary.constData(), name.constData()) == 0 && ::fsync(folder) == 0;
    const double us = double(timer.nsecsElapsed()) / 1e3;
    const int error = errno;
    if (folder >= 0)
        ::close(folder);
    if (!done)
        throw std::runtime_error(
            "durable new file failed: " + std::string(error != 0 ? std::strerror(error) : "short write"));
    return us;
}

void Commit(const QString& AWork, int ACommits, std::vector<TRow>& ARows)
{
    const QString folder = AWork + QStringLiteral("/commit");
    const QByteArray floorFolder = QFile::encodeName(AWork + QStringLiteral("/commit-floor"));
    QDir().mkpath(QFile::decodeName(floorFolder));
    std::vector<double> quorvinUs, floorUs;
    QByteArray floorBytes;
    {
        TEngineEnvironment environment;
        TQuorvinFolder quorvin(folder);
        quorvin.Reference();
        TSampleSource source(21);
        for (int i = 0; i < ACommits; ++i) {
            const TSampleRecord r = source.Next(i);
            QElapsedTimer timer;
            timer.start();
            quorvin.Table->AppendWithID(r.ID);
            quorvin.Table->Write(r);
            quorvin.Table->Post();
            quorvinUs.push_back(double(timer.nsecsElapsed()) / 1e3);
            // The floor, timed between commits so that both see the disk alike,
            // with as many bytes as a transaction file of this record.
            if (floorBytes.isEmpty()) {
                const QFileInfoList made = QDir(folder + QStringLiteral("/Data"))
                                               .entryInfoList({ QStringLiteral("*.ts") }, QDir::Files);
                floorBytes = QByteArray(made.isEmpty() ? 400 : made.first().size(), 'x');
            }
            floorUs.push_back(DurableNewFileUs(floorFolder, i, floorBytes));
        }
    }
    for (const char* synchronous : { "FULL", "NORMAL" }) {
        const QString sqliteFile
            = AWork + QStringLiteral("/commit-%1.sqlite").arg(QString::fromLatin1(synchronous));
        TSqlite db(sqliteFile);
        OpenWal(db, (std::string("PRAGMA synchronous=") + synchronous).c_str());
        sqlite3_stmt* insert = db.Prepare(kInsertOrder);
        TSampleSource source(21);
        std::vector<double> sqliteUs;
        for (int i = 0; i < ACommits; ++i) {
            const TSampleRecord r = source.Next(i);
            QElapsedTimer timer;
            timer.start();
            db.Exec("BEGIN");
            BindRecord(insert, r);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            db.Exec("COMMIT");
            sqliteUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        }
        sqlite3_finalize(insert);
        const double q = Median(quorvinUs), s = Median(sqliteUs);
        ARows.push_back(
            { QStringLiteral("commit: one record, median (%1)").arg(QString::fromLatin1(synchronous)),
                QString::number(ACommits), Us(q), Us(s), q / s });
        if (std::strcmp(synchronous, "FULL") == 0)
            ARows.push_back({ QStringLiteral("commit: bare durable new file (FULL)"),
                QString::number(ACommits), Us(Median(floorUs)), Us(s), Median(floorUs) / s });
    }
}

void Lookup(const QString& AWork, int ACount, int ALookups, std::vector<TRow>& ARows)
{
    const QString folder = AWork + QStringLiteral("/load%1").arg(ACount);
    const QString sqliteFile = AWork + QStringLiteral("/load%1.sqlite").arg(ACount);
    if (!QFile::exists(sqliteFile)) {
        MakeQuorvinTableFile(folder, ACount, 7);
        MakeSqliteFile(sqliteFile, ACount, 7);
    }
    std::vector<QString> ids;
    {
        TSampleSource source(7);
        for (int i = 0; i < ACount; ++i)
            ids.push_back(source.Next(i).ID);
    }
    QRandomGenerator random(5);
    std::vector<QString> probes;
    for (int i = 0; i < ALookups; ++i)
        probes.push_back(ids[random.bounded(quint32(ids.size()))]);
    double quorvinNs = 0;
    {
        TEngineEnvironment environment;
        TQuorvinFolder quorvin(folder);
        quorvin.Reference();
        QElapsedTimer timer;
        timer.start();
        int found = 0;
        for (const QString& id : probes)
            if (quorvin.Table->Locate(id))
                found += quorvin.Table->Adults->Value() >= 0 ? 1 : 0;
        quorvinNs = double(timer.nsecsElapsed()) / double(ALookups);
        if (found != ALookups)
            throw std::runtime_error("Quorvin look-up missed records");
    }
    double sqliteNs = 0;
    {
        TSqlite db(sqliteFile);
        sqlite3_stmt* select = db.Prepare(kSelectOrder);
        QElapsedTimer timer;
        timer.start();
        int found = 0;
        for (const QString& id : probes) {
            BindText(select, 1, id);
            if (sqlite3_step(select) == SQLITE_ROW)
                found += ReadRow(select).Adults >= 0 ? 1 : 0;
            sqlite3_reset(select);
        }
        sqliteNs = double(timer.nsecsElapsed()) / double(ALookups);
        sqlite3_finalize(select);
        if (found != ALookups)
            throw std::runtime_error("SQLite look-up missed records");
    }
    ARows.push_back({ QStringLiteral("lookup by identifier, mean"), QString::number(ACount),
        Us(quorvinNs / 1e3), Us(sqliteNs / 1e3), quorvinNs / sqliteNs });
}

int BenchMain(const QStringList& AArguments)
{
    const bool smoke = AArguments.contains(QStringLiteral("--smoke"));
    QTemporaryDir temporary;
    const int folderAt = int(AArguments.indexOf(QStringLiteral("--folder")));
    QString work = folderAt >= 0 ? AArguments.value(folderAt + 1) : temporary.path();
    QDir().mkpath(work);
    work = QDir(work).absolutePath() + QStringLiteral("/storage-bench");
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    PrintMachine(work);

    const std::vector<int> loads
        = smoke ? std::vector<int> { 2000 } : std::vector<int> { 10000, 100000, 1000000 };
    const std::vector<int> replays = smoke ? std::vector<int> { 20 } : std::vector<int> { 100, 1000, 3000 };
    const int runs = smoke ? 1 : 3;
    const int onlyAt = int(AArguments.indexOf(QStringLiteral("--only")));
    const QString only = onlyAt >= 0 ? AArguments.value(onlyAt + 1) : QString();
    auto wanted = [&](const char* AWorkload) { return only.isEmpty() || only == QLatin1String(AWorkload); };
    std::vector<TRow> rows;
    for (int n : loads) {
        if (!wanted("load"))
            break;
        Load(work, n, runs, rows);
        std::fprintf(stderr, "load %d done\n", n);
    }
    for (int k : replays) {
        if (!wanted("replay"))
            break;
        Replay(work, k, runs, rows);
        std::fprintf(stderr, "replay %d done\n", k);
    }
    if (wanted("commit"))
        Commit(work, smoke ? 10 : 200, rows);
    if (wanted("lookup"))
        Lookup(work, loads.back(), smoke ? 1000 : 200000, rows);
    if (wanted("damaged"))
        Damaged(work, smoke, AArguments.contains(QStringLiteral("--keep")), rows);
    if (wanted("bounds"))
        Bounds(work, smoke);
    if (wanted("bombs"))
        Bombs(work, smoke);
    PrintTable(rows);
    if (!AArguments.contains(QStringLiteral("--keep")))
        QDir(work).removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    try {
        if (arguments.value(0) == u"--child")
            return ChildMain(arguments.mid(1));
        return BenchMain(arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "StorageBench: %s\n", e.what());
        return 1;
    }
}
