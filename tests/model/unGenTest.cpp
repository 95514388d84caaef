/*
 * Tests the general values table, which maps string keys to text, and the single-record settings
 * table Gen. It covers what a new database holds in each language, the options and creation order
 * of both tables, SetValues writing a transaction only on a real change, an Edit replayed for a
 * key that never arrived, the once-per-bracket database update, and the full Gen field list with
 * classes, captions, options, module needs and enum items. It also checks the hooks through which
 * money-in-words, formula macros and suggestion settings read these settings. ActionsAfter takes
 * the file count from before a step and reads the action names of the files written since.
 */
#include "model/unGen.h"

#include "GeneralTestSupport.h"
#include "common/cuKnot.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTransactions.h"
#include "support/TestLog.h"

#include <QFile>

namespace {

class GenTest : public GeneralDataBaseFixture
{
protected:
    TGeneralValuesTable* Values()
    {
        // Returns nullptr if the slot's table is not a TGeneralValuesTable.
        return dynamic_cast<TGeneralValuesTable*>(Base->Table(&GeneralValuesTableSlot));
    }
    TGenTable* Gen() { return dynamic_cast<TGenTable*>(Base->Table(&GenTableSlot)); }
    // The action names of the transaction files written since ABefore
    // files existed.
    QStringList ActionsAfter(int ABefore)
    {
        QStringList names;
        // Files at index ABefore and later count as the new ones, so this relies on earlier files
        // being listed first.
        const QStringList files = TransactionFiles();
        for (int i = ABefore; i < files.size(); ++i) {
            TQelTransaction transaction;
            transaction.LoadFromFile(DataPath() + files.at(i));
            // Each top-level child knot of a transaction's data is one action, named like
            // "GeneralValues.Add".
            for (TKnot* action = transaction.Data()->FirstKnot(); action; action = action->NextSiblingKnot())
                names << action->Name();
        }
        return names;
    }
    QString EnumItems(TQelEnumField* AField)
    {
        // Renders items in list order as "ID:Caption" joined by "|", e.g. "0:Регулярно|1:Никогда"
        // for the update-check field.
        QStringList items;
        for (int i = 0; i < AField->Enum()->Count(); ++i)
            items << QString::number(AField->Enum()->Item(i)->ID()) + u':'
                    + AField->Enum()->Item(i)->Caption();
        return items.join(u'|');
    }
};

} // namespace

TEST_F(GenTest, NewDataBase)
{
    struct Case
    {
        uint16_t Language;
        QString Caption;
    };
    for (const Case& c : { Case { LangEnglishUS, QStringLiteral("My Data Base") },
             Case { LangRussian, QStringLiteral("Моя база данных") } }) {
        SCOPED_TRACE(c.Language);
        Localization().SetActiveLanguage(c.Language);
        // Wiping the data directory makes OpenNew create a fresh database in the language set for
        // this pass.
        QDir(DataPath()).removeRecursively();
        OpenNew();
        EXPECT_EQ(Values()->GetValues(QStringLiteral("1007")), QStringLiteral("Recommended"));
        // Key "92", the user-data layout read by the employees table, starts empty.
        EXPECT_EQ(Values()->GetValues(QStringLiteral("92")), QString());
        TGenTable* gen = Gen();
        TReadBracket read(gen);
        ASSERT_EQ(gen->RecordCount(), 1);
        gen->First();
        EXPECT_EQ(gen->Cur(), QStringLiteral("KUXWUX47KUXWUX83KUXWUX05KUXWUX69"));
        EXPECT_EQ(static_cast<TQelStringField*>(gen->FieldByName(QStringLiteral("DataBaseCaption")))->Value(),
            c.Caption);
        // The default fill method is item 1 of its enum.
        EXPECT_EQ(
            static_cast<TQelEnumField*>(gen->FieldByName(QStringLiteral("PersonFillMethod")))->Value(), 1);
        EXPECT_TRUE(static_cast<TQelBooleanField*>(gen->FieldByName(QStringLiteral("DaDataUsePlenvoAPIKey")))
                        ->Value());
        read.End();
        // Creating the database writes no transaction files.
        EXPECT_TRUE(TransactionFiles().isEmpty());
    }
}

TEST_F(GenTest, TablesAndDescriptors)
{
    Open();
    EXPECT_EQ(Values()->CharName(), QStringLiteral("G"));
    // The options are compared with ==, so the set must match exactly, not just contain these.
    EXPECT_TRUE(Values()->Options() == TQelTableOptions { qtoAutoAppendByEditingTransactions });
    EXPECT_EQ(Gen()->CharName(), QStringLiteral("G"));
    EXPECT_TRUE(
        Gen()->Options() == (TQelTableOptions { qtoSingleRecordTable, qtoDoNotEncrypt, qtoLoadFirst }));
    for (TQelTable* table : { static_cast<TQelTable*>(Values()), static_cast<TQelTable*>(Gen()) }) {
        EXPECT_EQ(table->ImageIndex(), 22);
        EXPECT_EQ(table->TableCaption(), QStringLiteral("Администрирование"));
        EXPECT_EQ(table->TableUserAccessItemName(), QStringLiteral("GeneralValues"));
        EXPECT_FALSE(table->LogChanges());
    }
    // The values table has exactly two fields, so the remaining one besides Value is the key.
    ASSERT_EQ(Values()->FieldCount(), 2);
    EXPECT_EQ(Values()->FValue->FieldName(), QStringLiteral("Value"));
    EXPECT_EQ(Values()->FValue->Caption(), QStringLiteral("Значение"));
    // The general settings are created (and so read) before every other
    // table; they needed the own companies and employees tables (with the
    // employees' marks table) first.
    QStringList first;
    // Only the first four created tables are compared, in creation order.
    for (int i = 0; i < 4; ++i)
        first << Base->Tables(i)->TableName();
    EXPECT_EQ(first, QStringList({ "OwnCompanies", "EmployeeGroups", "Persons", "Gen" }));
}

TEST_F(GenTest, SetValuesWritesOnlyChanges)
{
    OpenNew();
    struct Case
    {
        const char* Name;
        QString Key;
        QString Value;
        QStringList Actions; // of the one file written; empty: no file
        bool RecordExists;
    };
    // The cases run in order on key "40", each starting from the state the previous left: an empty
    // value for an absent key writes nothing and adds no record, the comparison is case-sensitive
    // so "отель" counts as a change, and clearing the value edits the record rather than deleting
    // it.
    const Case cases[] = {
        { "absent key, empty value", "40", "", {}, false },
        { "new key", "40", "Отель", { "GeneralValues.Add" }, true },
        { "equal value", "40", "Отель", {}, true },
        { "case differs", "40", "отель", { "GeneralValues.Edit" }, true },
        { "changed to empty", "40", "", { "GeneralValues.Edit" }, true },
        { "empty stays empty", "40", "", {}, true },
        { "changed modules", "1007", "22, 40", { "GeneralValues.Edit" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int before = int(TransactionFiles().size());
        Values()->SetValues(c.Key, c.Value);
        // A call writes at most one transaction file.
        EXPECT_EQ(TransactionFiles().size() - before, c.Actions.isEmpty() ? 0 : 1);
        EXPECT_EQ(ActionsAfter(before), c.Actions);
        EXPECT_EQ(Values()->GetValues(c.Key), c.Value);
        TReadBracket read(Values());
        EXPECT_EQ(Values()->Locate(c.Key), c.RecordExists);
        // SetValues leaves the table out of edit mode whether or not it wrote.
        EXPECT_FALSE(Values()->IsEditing());
        read.End();
    }
}

TEST_F(GenTest, ReplayedEditOfAMissingKeyAppendsIt)
{
    OpenNew();
    Values()->SetValues(QStringLiteral("3"), QStringLiteral("+7 000"));
    // In day units 1/86400 is one second, so the Edit is stamped after the Add.
    Clock.Value += 1.0 / 86400;
    Values()->SetValues(QStringLiteral("3"), QStringLiteral("+7 111"));
    const QStringList files = TransactionFiles();
    ASSERT_EQ(files.size(), 2);
    // Another computer that never saw the Add replays only the Edit.
    ASSERT_TRUE(QFile::remove(DataPath() + files.first()));
    Open();
    Reference(Values());
    // The replayed Edit appends the missing record with its value.
    EXPECT_EQ(Values()->GetValues(QStringLiteral("3")), QStringLiteral("+7 111"));
}

TEST_F(GenTest, DataBaseUpdatesOncePerBracket)
{
    OpenNew();
    TTestLog log;
    // Counts the log lines that mark the start of a database update driven by the general values.
    auto updates
        = [&log]() { return log.Lines().filter(QStringLiteral("UpdateByGeneralValues.Begin")).size(); };
    // Outside a bracket each changing SetValues runs one update.
    Values()->SetValues(QStringLiteral("1"), QStringLiteral("ООО Отель"));
    EXPECT_EQ(updates(), 1);
    log.Clear();
    Values()->BeginUpdate();
    Values()->SetValues(QStringLiteral("2"), QStringLiteral("Иванов И.И."));
    Values()->SetValues(QStringLiteral("3"), QStringLiteral("+7 000"));
    // Inside BeginUpdate/EndUpdate the update is deferred, and both changes produce a single
    // update at EndUpdate.
    EXPECT_EQ(updates(), 0);
    Values()->EndUpdate();
    EXPECT_EQ(updates(), 1);
    log.Clear();
    Values()->SetValues(QStringLiteral("3"), QStringLiteral("+7 000"));
    // Writing an unchanged value triggers no update, as it writes nothing.
    EXPECT_EQ(updates(), 0);
}

TEST_F(GenTest, SettingsFields)
{
    Open();
    TGenTable* gen = Gen();
    struct Case
    {
        const char* Name;
        const char* Class;
        const char* Caption;
        // Zero means the field needs no module; otherwise it must need exactly this one.
        int Module;
        std::vector<TQelFieldOption> Options;
        // Enum items in the "ID:Caption|..." form of EnumItems; empty for non-enum fields.
        const char* Items;
    };
    const std::vector<Case> cases = {
        { "DataBaseCaption", "TQelStringField", "Name", 0, {}, "" },
        { "DataBaseImage", "TQelImageField", "Логотип", 0, { foHidden, foForceLogChanges }, "" },
        { "AppCheckNewVersion", "TQelEnumField", "Проверка выхода новых версий программы", 0, { foRequired },
            "0:Регулярно|1:Никогда" },
        { "DefaultOwnCompany", "TQelStringField", "Реквизиты по умолчанию", 40, {}, "" },
        { "AskOwnCompany", "TQelBooleanField", "Всегда запрашивать собственную организацию", 40, {}, "" },
        { "SummaryReservedMode", "TQelEnumField", "Бронирования", 0, { foRequired },
            "0:Только на сегодня|1:На сегодня и завтра|2:На сегодня, завтра и послезавтра|5:Ближайшие 10 "
            "дней|3:Все предстоящие|4:Все" },
        { "SummaryFinishingMode", "TQelEnumField", "Завершаются", 0, { foRequired },
            "0:Только на сегодня|1:На сегодня и завтра|2:На сегодня, завтра и послезавтра|5:Ближайшие 10 "
            "дней|3:Все предстоящие|4:Все" },
        { "UseCustomCurrencyString", "TQelBooleanField", "Использовать особую денежную единицу", 0, {}, "" },
        { "CustomCurrencyString", "TQelStringField", "Особая денежная единица", 0, {}, "" },
        { "HideCurrencyCents", "TQelBooleanField", "Скрывать копейки .00", 0, {}, "" },
        { "BirthdayProcessing", "TQelStringField", "Проверка дат рождений клиентов", 0, {}, "" },
        { "PrintCurrTextNoCurrName", "TQelBooleanField", "Не выводить название валюты", 0, {}, "" },
        { "PrintCurrTextForceEmptyCents", "TQelBooleanField", "Всегда выводить копейки", 0, {}, "" },
        { "OrdersDepositMode", "TQelBooleanField", "Заказы в режиме депозита", 0, {}, "" },
        { "OrdersCashRegisterCheckOnPay", "TQelEnumField", "Печать чека при оплате в заказе", 17,
            { foRequired }, "0:Нет|1:Да|2:Обязательно" },
        { "CashRegisterReceiptCustomNames", "TQelMemoField", "Наименования для особых оплат", 17, {}, "" },
        { "OrdersReplaceFictiveCreators", "TQelStringField", "Подмена фиктивного пользователя", 0, {}, "" },
        { "OrderFileCells", "TQelStringField", "Рекомендуемые файлы в заказах", 0, {}, "" },
        { "ClientFileCells", "TQelStringField", "Рекомендуемые файлы в клиентах", 0, {}, "" },
        { "ClientsWarnPersonalDataAgreement", "TQelBooleanField",
            "При добавлении в заказ предупреждать, если нет согласия на обработку персональных данных",
            16777216, {}, "" },
        { "NewClientsPhoneFormat", "TQelEnumField", "Формат номера телефона", 0, { foRequired },
            "0:(000)000-00-00|1:+0(000)000-00-00|2:+00(000)000-00-00|3:+000(00)000-00-00|4:(свободная "
            "форма)" },
        { "NewClientsPersonalDataAgreement", "TQelBooleanField", "Согласие на обработку персональных данных",
            0, {}, "" },
        { "NewClientsNationality", "TQelStringField", "Гражданство", 0, { foIsCountry, foWordsFirstCaps },
            "" },
        { "NewClientsPassportKind", "TQelStringField", "Документ, удостоверяющий личность", 0,
            { foWidthLong }, "" },
        { "PersonFillMethod", "TQelEnumField", "Сервис", 0, { foRequired },
            "100:Отключено|0:Внутренние справочники|1:Сервис DaData" },
        { "DaDataUsePlenvoAPIKey", "TQelBooleanField", "Использовать API-ключ разработчика", 0, {}, "" },
        { "DaDataOwnAPIKey", "TQelStringField", "API-ключ", 0, { foPassword }, "" },
        { "PersonDocumentLimitsIncOrderFinishDays", "TQelIntegerField", "Наблюдать после завершения заказа",
            21, {}, "" },
        { "ExpensesProcessingLastDate", "TQelDateField", "Последняя проверка правил расходов", 560, {}, "" },
        { "EmployeeWorkScheduleDefaultStartTime", "TQelTimeField", "Время начала смены по умолчанию", 640, {},
            "" },
        { "EmployeeWorkScheduleDefaultFinishTime", "TQelTimeField", "Время окончания смены по умолчанию", 640,
            {}, "" },
        { "EmployeeWorkScheduleFullDayBackground", "TQelBooleanField", "Полностью выделять фон рабочего дня",
            640, {}, "" },
        { "InformUserOnline", "TQelBooleanField", "Отслеживать нахождение в сети", 1024, {}, "" },
        { "EmployeeExpectedSalaryPeriod", "TQelEnumField", "Период расчета", 1048576, { foRequired },
            "2:Сегодня|0:Текущий месяц|1:Весь период" },
        { "TaskFinishTemplates", "TQelMemoField", "Замечания при завершении заданий", 630, {}, "" },
        { "ShowPlanProgress", "TQelBooleanField", "Показывать выполнение плана", 0, {}, "" },
        { "PlanDescription", "TQelMemoField", "Описание", 0, {}, "" },
        { "PlanPositionFormula", "TQelFormulaField", "Формула расчета текущего значения", 0, {}, "" },
        { "PlanLimit1Formula", "TQelFormulaField", "Порог", 0, {}, "" },
        { "PlanLimit2Formula", "TQelFormulaField", "Второй порог", 0, {}, "" },
        { "PlanLimit3Formula", "TQelFormulaField", "Третий порог", 0, {}, "" },
        { "PlanDataType", "TQelEnumField", "Тип данных", 0, { foRequired },
            "0:Денежный|1:Целое число|2:Вещественное число|3:Процент" },
        { "ShellViewFileExts", "TQelStringField",
            "Для просмотра каких файлов вызывать ассоциированное приложение", 0, {}, "" },
    };
    // The listed order is the expected field order: base cases, then each file-storage group by
    // prefix, then WebApiKey.
    std::vector<Case> all = cases;
    for (const char* prefix : { "AttachedFiles", "TemplateFiles" }) {
        auto name = [prefix](const char* ASuffix) {
            // Static, so the built names outlive the lambda call and the group vector; being one
            // lambda expression, both prefixes share this storage.
            static std::vector<QByteArray> names;
            names.push_back(QByteArray(prefix) + ASuffix);
            return names.back().constData();
        };
        const std::vector<Case> group = {
            { name("StoreMode"), "TQelEnumField", "Шифрование файлов в базе данных", 0, { foRequired },
                "1:Не шифровать содержимое файлов|0:Шифровать содержимое файлов" },
            { name("ExternalServerActive"), "TQelBooleanField", "Использовать внешний файловый сервер", 26,
                {}, "" },
            { name("Service"), "TQelEnumField", "Сервис", 26, { foRequired }, "0:FTP|3:Яндекс.Диск" },
            { name("ExternalServerFTPHost"), "TQelStringField", "Адрес", 26, { foWidthLonger }, "" },
            { name("ExternalServerFTPUserName"), "TQelStringField", "User", 26, {}, "" },
            { name("ExternalServerFTPPassword"), "TQelStringField", "Пароль", 26, { foPassword }, "" },
            { name("ExternalServerFTPDir"), "TQelStringField", "Папка", 26, {}, "" },
            { name("ExternalServerFTPPassiveMode"), "TQelBooleanField", "Пассивный режим", 26, {}, "" },
            { name("ExternalServerFTPEncodeMode"), "TQelEnumField", "Кодировка", 26, { foRequired },
                "0:По умолчанию|1:По умолчанию в операционной системе|2:Кодовая страница|4:Charset" },
            { name("ExternalServerFTPEncodeCodePage"), "TQelIntegerField",
                "Номер кодовой страницы (например, 1251)", 26, {}, "" },
            { name("ExternalServerFTPEncodeCharset"), "TQelStringField", "Charset", 26, {}, "" },
            { name("ExternalServerYandexDiskToken"), "TQelStringField", "Токен", 26, { foPassword }, "" },
            { name("ExternalServerYandexDiskPath"), "TQelStringField", "Путь", 26, {}, "" },
        };
        all.insert(all.end(), group.begin(), group.end());
    }
    all.push_back({ "WebApiKey", "TQelStringField", "API-ключ", 1, { foPassword }, "" });

    // Starting at 0, even the first listed field must sit past index 0.
    int previous = 0;
    for (const Case& c : all) {
        SCOPED_TRACE(c.Name);
        TQelField* field = gen->FieldByName(QString::fromUtf8(c.Name));
        ASSERT_NE(field, nullptr);
        EXPECT_GT(field->FieldIndex(), previous);
        previous = field->FieldIndex();
        EXPECT_EQ(field->ClassName(), QString::fromUtf8(c.Class));
        // Captions written as "Name" and "User" are not compared.
        if (QByteArray(c.Caption) != "Name" && QByteArray(c.Caption) != "User") {
            EXPECT_EQ(field->Caption(), QString::fromUtf8(c.Caption));
        }
        for (TQelFieldOption option : c.Options)
            EXPECT_TRUE(field->HasOption(option)) << int(option);
        // A field without a module dependency counts as needing no module.
        const QList<int> need = field->ModuleDepending() ? field->ModuleDepending()->Need() : QList<int>();
        EXPECT_EQ(need, c.Module ? QList<int> { c.Module } : QList<int>());
        // Items are checked only for enum fields.
        if (auto* enumField = dynamic_cast<TQelEnumField*>(field)) {
            EXPECT_EQ(EnumItems(enumField), QString::fromUtf8(c.Items));
        }
    }
    EXPECT_TRUE(gen->FieldByName(QStringLiteral("ExpensesProcessingLastDateWD")) != nullptr);
    auto* logo = static_cast<TQelImageField*>(gen->FieldByName(QStringLiteral("DataBaseImage")));
    EXPECT_EQ(logo->ImageMaxWidth(), 600);
    EXPECT_EQ(logo->ImageMaxHeight(), 300);
    auto* days = static_cast<TQelIntegerField*>(
        gen->FieldByName(QStringLiteral("PersonDocumentLimitsIncOrderFinishDays")));
    EXPECT_EQ(days->MinValue(), 0);
    // The day count allows 0 to INT_MAX, with a localized unit.
    EXPECT_EQ(days->MaxValue(), INT_MAX);
    EXPECT_EQ(days->Measure(), GetLocalizedString({ u"d.", u"сут." }));
    auto* codePage = static_cast<TQelIntegerField*>(
        gen->FieldByName(QStringLiteral("AttachedFilesExternalServerFTPEncodeCodePage")));
    // The code page field keeps INT_MIN as its lower bound.
    EXPECT_EQ(codePage->MinValue(), INT_MIN);
    // The nested storage members reach the same fields under their prefixed names.
    EXPECT_EQ(gen->AttachedFiles.Storage.FTP.Password->FieldName(),
        QStringLiteral("AttachedFilesExternalServerFTPPassword"));
    EXPECT_EQ(gen->TemplateFiles.Storage.YandexDisk.Path->FieldName(),
        QStringLiteral("TemplateFilesExternalServerYandexDiskPath"));
    EXPECT_TRUE(gen->FieldByName(QStringLiteral("InformUserOnline"))
                    ->Description()
                    .contains(QStringLiteral("программма")));

    // The lookups into the own companies and employees tables.
    auto* ownCompanyID = dynamic_cast<TQelRefField*>(gen->FieldByName(QStringLiteral("DefaultOwnCompanyID")));
    ASSERT_NE(ownCompanyID, nullptr);
    EXPECT_EQ(ownCompanyID->RefTo(), Base->Table(&OwnCompaniesTableSlot));
    EXPECT_TRUE(ownCompanyID->Description().startsWith(QStringLiteral("Собственная организация, реквизиты")));
    auto* creators
        = dynamic_cast<TQelRefsField*>(gen->FieldByName(QStringLiteral("OrdersReplaceFictiveCreatorsIDs")));
    ASSERT_NE(creators, nullptr);
    // The replaced creators are references into the employees table, each allowed once.
    EXPECT_TRUE(creators->HasOption(foRefsUnique));
    EXPECT_EQ(creators->RefTo(), Base->Table(&EmployeesTableSlot));
    auto* formula = static_cast<TQelFormulaField*>(gen->FieldByName(QStringLiteral("PlanLimit3Formula")));
    EXPECT_EQ(formula->LinksTable(), Base->Table(&EmployeesTableSlot));
    // The address cells of new clients: country, region and city.
    for (const char* name :
        { "NewClientsYCountry", "NewClientsYCity", "NewClientsCountry", "NewClientsCity" })
        EXPECT_NE(gen->FieldByName(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(gen->FieldByName(QStringLiteral("NewClientsYAddress")), nullptr);
}

TEST_F(GenTest, StoreModeValues)
{
    OpenNew();
    // ItemByID finds items by ID, not by position; the items are listed with ID 1 before ID 0.
    TEnum& items = *Gen()->AttachedFiles.StoreMode->Enum();
    EXPECT_EQ(items.ItemByID(0)->Caption(), QStringLiteral("Шифровать содержимое файлов"));
    EXPECT_EQ(items.ItemByID(1)->Caption(), QStringLiteral("Не шифровать содержимое файлов"));
}

TEST_F(GenTest, MoneyInWordsReadsTheSessionDataBase)
{
    // With no session database the settings fall back to false.
    EXPECT_FALSE(CurrTextSettings().ForceEmptyCents);
    OpenNew();
    TGenTable* gen = Gen();
    EXPECT_FALSE(CurrTextSettings().ForceEmptyCents);
    EXPECT_FALSE(CurrTextSettings().NoCurrName);
    // The Gen record is edited inside an update bracket, and the money-in-words settings reflect
    // the change once it ends.
    gen->BeginUpdate();
    gen->First();
    gen->Edit();
    static_cast<TQelBooleanField*>(gen->FieldByName(QStringLiteral("PrintCurrTextForceEmptyCents")))
        ->SetValue(true);
    gen->Post();
    gen->EndUpdate();
    EXPECT_TRUE(CurrTextSettings().ForceEmptyCents);
    EXPECT_FALSE(CurrTextSettings().NoCurrName);
    // The settings are read through the session's database, so clearing it returns the defaults
    // again.
    UserSession.Base = nullptr;
    EXPECT_FALSE(CurrTextSettings().ForceEmptyCents);
}

TEST_F(GenTest, FillSummaryPeriodEnumOrder)
{
    TEnum items;
    FillSummaryPeriodEnum(items);
    QList<int> ids;
    for (int i = 0; i < items.Count(); ++i) {
        ids << items.Item(i)->ID();
        EXPECT_EQ(items.Item(i)->ImageIndex(), -1);
    }
    // ID 5 sits between 2 and 3, the same order as the summary enums of Gen, and no item has an
    // image.
    EXPECT_EQ(ids, QList<int>({ 0, 1, 2, 5, 3, 4 }));
}

// The formula macros reach the general values, the default own company and
// the own companies table of the database they are asked about.
TEST_F(GenTest, MacroHooksReadTheAskedDataBase)
{
    // With no database every hook returns an empty or null value.
    EXPECT_EQ(TableHooks().GeneralValueOf(nullptr, QStringLiteral("40")), QString());
    EXPECT_EQ(TableHooks().DefaultOwnCompany(nullptr), TID());
    EXPECT_EQ(TableHooks().OwnCompaniesTable(nullptr), nullptr);
    OpenNew();
    Values()->SetValues(QStringLiteral("40"), QStringLiteral("Отель"));
    EXPECT_EQ(TableHooks().GeneralValueOf(Base.get(), QStringLiteral("40")), QStringLiteral("Отель"));
    // A key never written yields an empty string.
    EXPECT_EQ(TableHooks().GeneralValueOf(Base.get(), QStringLiteral("41")), QString());
    EXPECT_EQ(TableHooks().DefaultOwnCompany(Base.get()), TID());
    TGenTable* gen = Gen();
    gen->BeginUpdate();
    gen->First();
    gen->Edit();
    static_cast<TQelRefField*>(gen->FieldByName(QStringLiteral("DefaultOwnCompanyID")))
        ->SetValue(QStringLiteral("C15"));
    gen->Post();
    gen->EndUpdate();
    // The hook returns the stored reference ID as it was set.
    EXPECT_EQ(TableHooks().DefaultOwnCompany(Base.get()), QStringLiteral("C15"));
    EXPECT_EQ(TableHooks().OwnCompaniesTable(Base.get()), Base->Table(&OwnCompaniesTableSlot));
    EXPECT_NE(TableHooks().OwnCompaniesTable(Base.get()), nullptr);
}

TEST_F(GenTest, SuggestionSettingsAreCopiedOnOpenAndOnChange)
{
    // Stale values are seeded first so the test shows OpenNew overwrites them.
    SetSuggestionsSettings({ 100, false, QStringLiteral("stale") });
    OpenNew();
    TSuggestionsSettings settings = SuggestionsSettings();
    // A new database copies its defaults: method 1, developer key in use, no own key.
    EXPECT_EQ(settings.PersonFillMethod, 1);
    EXPECT_TRUE(settings.DaDataUsePlenvoAPIKey);
    EXPECT_EQ(settings.DaDataOwnAPIKey, QString());

    TGenTable* gen = Gen();
    gen->BeginUpdate();
    gen->First();
    gen->Edit();
    static_cast<TQelEnumField*>(gen->FieldByName(QStringLiteral("PersonFillMethod")))->SetValue(100);
    static_cast<TQelBooleanField*>(gen->FieldByName(QStringLiteral("DaDataUsePlenvoAPIKey")))
        ->SetValue(false);
    static_cast<TQelStringField*>(gen->FieldByName(QStringLiteral("DaDataOwnAPIKey")))
        ->SetValue(QStringLiteral("k1"));
    gen->Post();
    // After the bracket ends the copy holds the three edited values.
    gen->EndUpdate(true);
    settings = SuggestionsSettings();
    EXPECT_EQ(settings.PersonFillMethod, 100);
    EXPECT_FALSE(settings.DaDataUsePlenvoAPIKey);
    EXPECT_EQ(settings.DaDataOwnAPIKey, QStringLiteral("k1"));
    // The global settings are reset so later tests do not see these values.
    SetSuggestionsSettings(TSuggestionsSettings());
}
