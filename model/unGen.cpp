/*
 * Defines the two administration tables and the shared settings they feed. The general values
 * table is a store of one string per ID key, read through GetValues and written through SetValues.
 * The single-record Gen table holds the program's settings as fields; TFilesOptions::CreateFields
 * builds one set of file-storage fields and is called twice with different prefixes.
 * UpdateByGeneralValues copies the suggestion-service settings from the Gen record into a
 * process-wide value guarded by a mutex, which SuggestionsSettings reads from any thread.
 * Registration adds both table kinds under char name "G", and the hooks let the engine read
 * general values, the default own company and currency-text flags through a database.
 */
#include "model/unGen.h"

#include "common/cuLocalization.h"
#include "engine/unQelBlobFields.h"
#include "engine/unQelCommon.h"
#include "engine/unQelCompositeFields.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelDateFields.h"
#include "engine/unQelEnvironment.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelNumericFields.h"
#include "engine/unQelStringFields.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

#include <QMutex>
#include <QMutexLocker>
#include <climits>

namespace {

// The caption and access item shared by both tables, so the two appear under one section and one
// access right.
const QString SAdministrationCaption = QStringLiteral("Администрирование");
const QString SAccessItem = QStringLiteral("GeneralValues");

// Each pair gives the English text, then the Russian; GetLocalizedString picks one when the field
// is made.
const TLocalizedText SDataBaseCaptionCaption { u"Name", u"Наименование" };
const TLocalizedText SUserCaption { u"User", u"Пользователь" };
const TLocalizedText SDaysMeasure { u"days", u"сут." };

// Module codes of the settings.
constexpr int ModuleWebBooking = 1;
// Each code is passed to NeedModule through InModule for the fields of that module.
constexpr int ModuleCashRegister = 17;
constexpr int ModuleDocumentLimitsWatch = 21;
constexpr int ModuleExternalFileServer = 26;
constexpr int ModuleOwnCompanies = 40;
constexpr int ModuleExpenses = 560;
constexpr int ModuleTasks = 630;
constexpr int ModuleEmployeeWorkSchedule = 640;
constexpr int ModuleChat = 1024;
constexpr int ModuleSalary = 1048576;
constexpr int ModuleClients = 16777216;

// One enum item as written inline: its ID and a UTF-16 literal, so Cyrillic captions can be given
// as u"" strings.
struct TEnumItemText
{
    int ID;
    const char16_t* Caption;
};

// Items are added in the order written, not by ID: StoreMode adds ID 1 before ID 0, and
// PersonFillMethod starts with ID 100.
void AddItems(TQelEnumField* AField, std::initializer_list<TEnumItemText> AItems)
{
    for (const TEnumItemText& item : AItems)
        AField->Enum()->Add(item.ID, -1, QString::fromUtf16(item.Caption));
}

// Returns the same pointer, so creating, describing and tying a field to a module can be nested in
// one expression.
template <class T> T* Described(T* AField, const QString& ADescription)
{
    AField->SetDescription(ADescription);
    return AField;
}

// Ties the cell to a module and hands it back for further nesting, as Described does.
template <class T> T* InModule(T* ACell, int AModule)
{
    ACell->NeedModule(AModule);
    return ACell;
}

} // namespace

// ---------------------------------------------------------------------------
// TGeneralValuesTable

void TGeneralValuesTable::Create()
{
    // The base runs first so that its defaults are overwritten by the table's own caption, icon
    // and access item.
    TQelTable::Create();
    FImageIndex = Icon16::Administration;
    FTableCaption = SAdministrationCaption;
    FTableUserAccessItemName = SAccessItem;
    FLogChanges = false;
}

void TGeneralValuesTable::CreateFields()
{
    TQelTable::CreateFields();
    // The only field of its own: each record's ID is the key and Value is its text.
    FValue = AddStringField(QStringLiteral("Value"), QStringLiteral("Значение"));
}

QString TGeneralValuesTable::GetValues(const TID& AGeneralValue)
{
    // Locate inside the read bracket; a key without a record reads as the empty text, the same as
    // a stored empty value.
    TReadBracket read(this);
    const QString result = Locate(AGeneralValue) ? FValue->Value() : QString();
    // The value is copied before the bracket ends, so nothing is read from the table after it
    // closes.
    read.End();
    return result;
}

void TGeneralValuesTable::SetValues(const TID& AGeneralValue, const QString& AValue)
{
    // Four cases: an existing record with a different value is edited; an equal value writes
    // nothing; a missing key with an empty value appends nothing; a missing key with a value is
    // appended under that key. An existing record set to "" is kept with an empty value, not
    // deleted.
    TUpdateBracket update(this);
    if (Locate(AGeneralValue)) {
        if (FValue->Value() != AValue) {
            Edit();
            try {
                FValue->SetValue(AValue);
                Post();
            } catch (...) {
                // Cancel drops the unfinished edit before the error passes on; the append below
                // does the same.
                Cancel();
                throw;
            }
        }
    } else if (!AValue.isEmpty()) {
        AppendWithID(AGeneralValue);
        try {
            FValue->SetValue(AValue);
            Post();
        } catch (...) {
            Cancel();
            throw;
        }
    }
    // The update bracket closes only after every branch, so one bracket covers the locate and any
    // write.
    update.End();
}

void TGeneralValuesTable::FillInitialRecords(const TQelTableInitialValues& AValues)
{
    // A new database gets only one general value, the enabled modules, from AValues.Modules.
    AppendWithID(GeneralValueEnabledModules);
    try {
        FValue->SetValue(AValues.Modules);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

// ---------------------------------------------------------------------------
// TFilesOptions

void TFilesOptions::CreateFields(TFilesOptions& AOptions, TQelCustomTable* ATable, const QString& APrefix)
{
    // Every field name is the prefix followed by its suffix: with prefix "AttachedFiles",
    // "StoreMode" becomes "AttachedFilesStoreMode", so the two calls in TGenTable::CreateFields
    // make distinct fields on the same table.
    auto name = [&APrefix](const char* ASuffix) { return APrefix + QLatin1String(ASuffix); };
    TStorage& storage = AOptions.Storage;

    // The fields are created on ATable and their pointers kept in AOptions, so each option set
    // refers to the fields of its own prefix.
    AOptions.StoreMode = Described(ATable->AddEnumField(name("StoreMode"),
                                       QStringLiteral("Шифрование файлов в базе данных"), { foRequired }),
        QStringLiteral("Изменение этой опции не повлияет на уже прикрепленные файлы."));
    AddItems(AOptions.StoreMode,
        { { 1, u"Не шифровать содержимое файлов" }, { 0, u"Шифровать содержимое файлов" } });

    // Every field after StoreMode belongs to the external file server module; StoreMode itself is
    // always present.
    storage.ExternalServerActive = InModule(ATable->AddBooleanField(name("ExternalServerActive"),
                                                QStringLiteral("Использовать внешний файловый сервер")),
        ModuleExternalFileServer);
    storage.Service
        = InModule(ATable->AddEnumField(name("Service"), QStringLiteral("Сервис"), { foRequired }),
            ModuleExternalFileServer);
    // Only IDs 0 and 3 are offered for the service.
    AddItems(storage.Service, { { 0, u"FTP" }, { 3, u"Яндекс.Диск" } });

    TStorage::TFTP& ftp = storage.FTP;
    ftp.Host = InModule(
        ATable->AddStringField(name("ExternalServerFTPHost"), QStringLiteral("Адрес"), { foWidthLonger }),
        ModuleExternalFileServer);
    ftp.UserName = InModule(
        ATable->AddStringField(name("ExternalServerFTPUserName"), GetLocalizedString(SUserCaption)),
        ModuleExternalFileServer);
    // Stored as the FTP server must be sent it; shown as a mask.
    ftp.Password = InModule(
        ATable->AddStringField(name("ExternalServerFTPPassword"), QStringLiteral("Пароль"), { foPassword }),
        ModuleExternalFileServer);
    ftp.Dir = InModule(
        Described(ATable->AddStringField(name("ExternalServerFTPDir"), QStringLiteral("Папка")),
            QStringLiteral("Если данные находятся не в корневой папке, а во вложенной, укажите ее имя "
                           "в этом поле. Укажите только имя, без точек, разделителей пути и других "
                           "специальных символов.")),
        ModuleExternalFileServer);
    ftp.PassiveMode = InModule(
        ATable->AddBooleanField(name("ExternalServerFTPPassiveMode"), QStringLiteral("Пассивный режим")),
        ModuleExternalFileServer);
    ftp.EncodeMode = InModule(ATable->AddEnumField(name("ExternalServerFTPEncodeMode"),
                                  QStringLiteral("Кодировка"), { foRequired }),
        ModuleExternalFileServer);
    // The encoding choice has the IDs 0, 1, 2 and 4; the code page and charset fields below hold
    // the details for IDs 2 and 4.
    AddItems(ftp.EncodeMode,
        { { 0, u"По умолчанию" }, { 1, u"По умолчанию в операционной системе" }, { 2, u"Кодовая страница" },
            { 4, u"Charset" } });
    // The code page accepts any int, from INT_MIN to INT_MAX.
    ftp.EncodeCodePage
        = InModule(ATable->AddIntegerField(name("ExternalServerFTPEncodeCodePage"),
                       QStringLiteral("Номер кодовой страницы (например, 1251)"), {}, INT_MIN, INT_MAX),
            ModuleExternalFileServer);
    ftp.EncodeCharset
        = InModule(ATable->AddStringField(name("ExternalServerFTPEncodeCharset"), QStringLiteral("Charset")),
            ModuleExternalFileServer);

    TStorage::TYandexDisk& yandex = storage.YandexDisk;
    yandex.Token = InModule(ATable->AddStringField(name("ExternalServerYandexDiskToken"),
                                QStringLiteral("Токен"), { foPassword }),
        ModuleExternalFileServer);
    yandex.Path
        = InModule(ATable->AddStringField(name("ExternalServerYandexDiskPath"), QStringLiteral("Путь")),
            ModuleExternalFileServer);
}

// ---------------------------------------------------------------------------
// TGenTable

void FillSummaryPeriodEnum(TEnum& AEnum)
{
    // Both summary period fields share this list. ID 5 sits between IDs 2 and 3, so the list's
    // order and its IDs differ.
    AEnum.Add(0, -1, QStringLiteral("Только на сегодня"));
    AEnum.Add(1, -1, QStringLiteral("На сегодня и завтра"));
    AEnum.Add(2, -1, QStringLiteral("На сегодня, завтра и послезавтра"));
    AEnum.Add(5, -1, QStringLiteral("Ближайшие 10 дней"));
    AEnum.Add(3, -1, QStringLiteral("Все предстоящие"));
    AEnum.Add(4, -1, QStringLiteral("Все"));
}

void TGenTable::Create()
{
    // Set first: the one record loads while the table is made, and a load
    // that fails names the table by its caption.
    FTableCaption = SAdministrationCaption;
    TQelTable::Create();
    FImageIndex = Icon16::Administration;
    FTableUserAccessItemName = SAccessItem;
    FLogChanges = false;
}

void TGenTable::CreateFields()
{
    TQelTable::CreateFields();

    // Both stay null without a database; otherwise CheckTableCreated gives them, creating them
    // when needed. They are the source tables of the lookup and formula fields below.
    TQelTable* ownCompanies = FDataBase ? FDataBase->CheckTableCreated(&OwnCompaniesTableSlot) : nullptr;
    TQelTable* employees = FDataBase ? FDataBase->CheckTableCreated(&EmployeesTableSlot) : nullptr;

    Described(AddStringField(QStringLiteral("DataBaseCaption"), GetLocalizedString(SDataBaseCaptionCaption)),
        QStringLiteral(
            "Укажите наименование базы данных. Обычно это название вашей организации. Наименование "
            "отображается при входе в программу, а также в заголовке главного окна."));
    AddImageField(QStringLiteral("DataBaseImage"), QStringLiteral("Логотип"), 600, 300,
        { foHidden, foForceLogChanges });
    TQelEnumField* checkNewVersion
        = Described(AddEnumField(QStringLiteral("AppCheckNewVersion"),
                        QStringLiteral("Проверка выхода новых версий программы"), { foRequired }),
            QStringLiteral(
                "Внимание! При отключении автоматической проверки обновлений периодически скачивайте и "
                "устанавливайте новые версии Quorvin самостоятельно. Не рекомендуется длительная работа в "
                "устаревшей версии, а также совместная работа пользователей в одной базе данных с разными "
                "версиями программы - это может спровоцировать конфликт данных (из-за возможной смены "
                "формата хранения) и создать угрозу безопасности ваших данных."));
    AddItems(checkNewVersion, { { 0, u"Регулярно" }, { 1, u"Никогда" } });

    // The lookup makes a reference subfield named "DefaultOwnCompanyID"; the DefaultOwnCompany
    // hook finds it by that name, so renaming this field breaks the hook.
    TQelLookupField* defaultOwnCompany = InModule(AddLookupField(QStringLiteral("DefaultOwnCompany"),
                                                      QStringLiteral("Реквизиты по умолчанию"), ownCompanies),
        ModuleOwnCompanies);
    defaultOwnCompany->ID()->SetDescription(QStringLiteral(
        "Собственная организация, реквизиты которой следует использовать по умолчанию при "
        "формировании документов, если другое не выбрано при входе в программу и не запрошено у "
        "пользователя."));
    InModule(Described(AddBooleanField(QStringLiteral("AskOwnCompany"),
                           QStringLiteral("Всегда запрашивать собственную организацию")),
                 QStringLiteral(
                     "Если эта опция отключена, но при формировании документа требуется выбрать другую "
                     "собственную организацию, в момент вызова печати удерживайте зажатой клавишу Shift.")),
        ModuleOwnCompanies);
    // The bookings and the finishing summaries get separate fields with the same period items.
    FillSummaryPeriodEnum(
        *AddEnumField(QStringLiteral("SummaryReservedMode"), QStringLiteral("Бронирования"), { foRequired })
             ->Enum());
    FillSummaryPeriodEnum(
        *AddEnumField(QStringLiteral("SummaryFinishingMode"), QStringLiteral("Завершаются"), { foRequired })
             ->Enum());
    Described(AddBooleanField(QStringLiteral("UseCustomCurrencyString"),
                  QStringLiteral("Использовать особую денежную единицу")),
        QStringLiteral(
            "По умолчанию используется значение, настроенное в операционной системе (Панель управления - "
            "Региональные настройки)."));
    AddStringField(QStringLiteral("CustomCurrencyString"), QStringLiteral("Особая денежная единица"));
    AddBooleanField(QStringLiteral("HideCurrencyCents"), QStringLiteral("Скрывать копейки .00"));
    AddStringField(QStringLiteral("BirthdayProcessing"), QStringLiteral("Проверка дат рождений клиентов"));
    AddBooleanField(QStringLiteral("PrintCurrTextNoCurrName"), QStringLiteral("Не выводить название валюты"));
    AddBooleanField(
        QStringLiteral("PrintCurrTextForceEmptyCents"), QStringLiteral("Всегда выводить копейки"));
    Described(
        AddBooleanField(QStringLiteral("OrdersDepositMode"), QStringLiteral("Заказы в режиме депозита")),
        QStringLiteral("В этом режиме переплата за заказ считается балансом."));
    TQelEnumField* cashCheck
        = InModule(Described(AddEnumField(QStringLiteral("OrdersCashRegisterCheckOnPay"),
                                 QStringLiteral("Печать чека при оплате в заказе"), { foRequired }),
                       QStringLiteral("Опция действует только при оплате, осуществляемой в окне "
                                      "заказа. При этом у пользователя должны быть права на "
                                      "раздел \"Кассовый аппарат\".")),
            ModuleCashRegister);
    AddItems(cashCheck, { { 0, u"Нет" }, { 1, u"Да" }, { 2, u"Обязательно" } });
    InModule(
        Described(AddMemoField(QStringLiteral("CashRegisterReceiptCustomNames"),
                      QStringLiteral("Наименования для особых оплат")),
            QStringLiteral("Список часто используемых наименований для быстрого выбора при печати чека через "
                           "кассовый аппарат.")),
        ModuleCashRegister);
    // The employees referred to must be unique within the list; the names part gets the same
    // description as the IDs part.
    TQelLookupArrField* fictiveCreators = AddLookupArrField(QStringLiteral("OrdersReplaceFictiveCreators"),
        QStringLiteral("Подмена фиктивного пользователя"), employees, { foRefsUnique });
    fictiveCreators->IDs()->SetDescription(QStringLiteral(
        "Если заказ создан одним из этих сотрудников, то при первой правке заказа создатель будет "
        "сменен на текущего пользователя."));
    // Copied from the IDs, so both parts of the array field describe themselves alike.
    fictiveCreators->Names()->SetDescription(fictiveCreators->IDs()->Description());
    AddStringField(QStringLiteral("OrderFileCells"), QStringLiteral("Рекомендуемые файлы в заказах"));
    AddStringField(QStringLiteral("ClientFileCells"), QStringLiteral("Рекомендуемые файлы в клиентах"));
    InModule(AddBooleanField(QStringLiteral("ClientsWarnPersonalDataAgreement"),
                 QStringLiteral(
                     "При добавлении в заказ предупреждать, если нет согласия на обработку персональных "
                     "данных")),
        ModuleClients);
    TQelEnumField* phoneFormat = AddEnumField(
        QStringLiteral("NewClientsPhoneFormat"), QStringLiteral("Формат номера телефона"), { foRequired });
    AddItems(phoneFormat,
        { { 0, u"(000)000-00-00" }, { 1, u"+0(000)000-00-00" }, { 2, u"+00(000)000-00-00" },
            { 3, u"+000(00)000-00-00" }, { 4, u"(свободная форма)" } });
    AddBooleanField(QStringLiteral("NewClientsPersonalDataAgreement"),
        QStringLiteral("Согласие на обработку персональных данных"));
    // Two address sets for new clients: the registration address under prefix "NewClientsY" with
    // char "Y", and the actual address under "NewClients" with char "L".
    AddAddressFields(afmCountryRegionCity, QStringLiteral("NewClientsY"),
        QStringLiteral("Адрес регистрации: "), QStringLiteral("Y"), {}, QString());
    AddAddressFields(afmCountryRegionCity, QStringLiteral("NewClients"),
        QStringLiteral("Фактический адрес: "), QStringLiteral("L"), {}, QString());
    // foIsCountry makes FieldNameToShow and FieldNameToStore translate this field through the
    // country dictionary, so the stored text stays the Russian name.
    AddStringField(QStringLiteral("NewClientsNationality"), QStringLiteral("Гражданство"),
        { foIsCountry, foWordsFirstCaps });
    // IsDocumentTypeField recognises this name, so the text passes through the document type
    // dictionary when shown and stored; renaming the field stops that.
    AddStringField(QStringLiteral("NewClientsPassportKind"),
        QStringLiteral("Документ, удостоверяющий личность"), { foWidthLong });
    // ID 100 switches filling off, 0 uses the built-in dictionaries and 1 the external service;
    // UpdateByGeneralValues reads this field, and FillInitialRecords sets it to 1.
    TQelEnumField* personFill
        = AddEnumField(QStringLiteral("PersonFillMethod"), QStringLiteral("Сервис"), { foRequired });
    AddItems(
        personFill, { { 100, u"Отключено" }, { 0, u"Внутренние справочники" }, { 1, u"Сервис DaData" } });
    // Only a switch: the key itself is never part of the program.
    AddBooleanField(
        QStringLiteral("DaDataUsePlenvoAPIKey"), QStringLiteral("Использовать API-ключ разработчика"));
    // Service keys are shown, searched and journaled as passwords are.
    AddStringField(QStringLiteral("DaDataOwnAPIKey"), QStringLiteral("API-ключ"), { foPassword });
    // The range is 0 to INT_MAX, so negative day counts are refused; the description explains what
    // 0 and 1 mean.
    TQelIntegerField* incDays
        = InModule(Described(AddIntegerField(QStringLiteral("PersonDocumentLimitsIncOrderFinishDays"),
                                 QStringLiteral("Наблюдать после завершения заказа"), {}, 0, INT_MAX),
                       QStringLiteral("Если не указано или указано 0, то сроки документов "
                                      "проверяются вплоть до даты завершения заказа этого "
                                      "клиента. Если указано 1, то контролируется и следующий "
                                      "день после завершения заказа. И так далее.")),
            ModuleDocumentLimitsWatch);
    incDays->SetMeasure(GetLocalizedString(SDaysMeasure));
    InModule(AddDateField(QStringLiteral("ExpensesProcessingLastDate"),
                 QStringLiteral("Последняя проверка правил расходов"), {}, true),
        ModuleExpenses);
    InModule(AddTimeField(QStringLiteral("EmployeeWorkScheduleDefaultStartTime"),
                 QStringLiteral("Время начала смены по умолчанию")),
        ModuleEmployeeWorkSchedule);
    InModule(AddTimeField(QStringLiteral("EmployeeWorkScheduleDefaultFinishTime"),
                 QStringLiteral("Время окончания смены по умолчанию")),
        ModuleEmployeeWorkSchedule);
    InModule(AddBooleanField(QStringLiteral("EmployeeWorkScheduleFullDayBackground"),
                 QStringLiteral("Полностью выделять фон рабочего дня")),
        ModuleEmployeeWorkSchedule);
    InModule(
        Described(AddBooleanField(
                      QStringLiteral("InformUserOnline"), QStringLiteral("Отслеживать нахождение в сети")),
            QStringLiteral("Если эта опция включена, программма будет регулярно отправлять на сервер "
                           "уведомление, что пользователь находится в программе. Увидеть перечень активных "
                           "пользователей можно в окне чата.")),
        ModuleChat);
    TQelEnumField* salaryPeriod = InModule(
        Described(AddEnumField(QStringLiteral("EmployeeExpectedSalaryPeriod"),
                      QStringLiteral("Период расчета"), { foRequired }),
            QStringLiteral(
                "Настройка используется для расчета и отображения сотруднику его ожидаемой зарплаты. "
                "Учитываются все выполненные работы за указанный период, на которые еще нет начислений.")),
        ModuleSalary);
    AddItems(salaryPeriod, { { 2, u"Сегодня" }, { 0, u"Текущий месяц" }, { 1, u"Весь период" } });
    InModule(Described(AddMemoField(QStringLiteral("TaskFinishTemplates"),
                           QStringLiteral("Замечания при завершении заданий")),
                 QStringLiteral(
                     "Список замечаний для быстрой вставки исполнителем при завершении заданий. Каждое на "
                     "новой строке.")),
        ModuleTasks);
    Described(
        AddBooleanField(QStringLiteral("ShowPlanProgress"), QStringLiteral("Показывать выполнение плана")),
        QStringLiteral(
            "Для большей мотивации сотрудников можно задать план, выполнение которого зависит от "
            "сотрудника. Прогресс выполнения плана отображается в статусной строке внизу главного окна."));
    AddMemoField(QStringLiteral("PlanDescription"), QStringLiteral("Описание"));
    // Each plan formula is built over the employees table, so the formulas are worked out for an
    // employee.
    Described(AddFormulaField(QStringLiteral("PlanPositionFormula"),
                  QStringLiteral("Формула расчета текущего значения"), employees),
        QStringLiteral(
            "Укажите формулу расчета текущего значения. Например, это может быть число заказов, "
            "оформленных сотрудником за текущий месяц, или их общая стоимость. Формула должна возвращать "
            "числовое значение."));
    Described(AddFormulaField(QStringLiteral("PlanLimit1Formula"), QStringLiteral("Порог"), employees),
        QStringLiteral(
            "Укажите числовой порог, который необходимо достичь сотрудникам, чтобы выполнить план. Если "
            "целью является число заказов, можно указать константу, например, 100."));
    Described(AddFormulaField(QStringLiteral("PlanLimit2Formula"), QStringLiteral("Второй порог"), employees),
        QStringLiteral(
            "Здесь можно указать еще один порог, если первый порог уже преодолен. Значение должно быть "
            "больше первого порога."));
    Described(AddFormulaField(QStringLiteral("PlanLimit3Formula"), QStringLiteral("Третий порог"), employees),
        QStringLiteral(
            "Здесь можно указать еще один порог, если второй порог уже преодолен. Значение должно быть "
            "больше второго порога."));
    TQelEnumField* planDataType
        = AddEnumField(QStringLiteral("PlanDataType"), QStringLiteral("Тип данных"), { foRequired });
    AddItems(planDataType,
        { { 0, u"Денежный" }, { 1, u"Целое число" }, { 2, u"Вещественное число" }, { 3, u"Процент" } });
    Described(AddStringField(QStringLiteral("ShellViewFileExts"),
                  QStringLiteral("Для просмотра каких файлов вызывать ассоциированное приложение")),
        QStringLiteral(
            "Укажите через запятую расширения файлов, для просмотра которых нужно вызывать приложение, "
            "ассоциированное в операционной системе. При просмотре этих файлов будут создаваться "
            "временные копии файлов. Например: mp3,wmf,emf."));
    // Two complete option sets on this one record, told apart by their prefixes: attached files
    // and template files.
    TFilesOptions::CreateFields(AttachedFiles, this, QStringLiteral("AttachedFiles"));
    TFilesOptions::CreateFields(TemplateFiles, this, QStringLiteral("TemplateFiles"));
    InModule(
        Described(AddStringField(QStringLiteral("WebApiKey"), QStringLiteral("API-ключ"), { foPassword }),
            QStringLiteral("Этот ключ используется для защиты от сторонних запросов на сервер к вашей базе "
                           "данных. При изменении ключа потребуется внести изменения в код бронирования на "
                           "вашем сайте (или снова встроить код бронирования). Если реализована собственная "
                           "интеграция сайта с программой, то потребуется передавать этот API-ключ.")),
        ModuleWebBooking);
}

void TGenTable::FillInitialRecords(const TQelTableInitialValues& AValues)
{
    // The table keeps a single record, so the first one is edited rather than a record appended.
    // The casts rely on CreateFields having made these names with these field types.
    First();
    Edit();
    try {
        static_cast<TQelStringField*>(FieldByName(QStringLiteral("DataBaseCaption")))
            ->SetValue(AValues.DataBaseCaption);
        // ID 1 is the external-service item of PersonFillMethod, and the switch after it is turned
        // on with it.
        static_cast<TQelEnumField*>(FieldByName(QStringLiteral("PersonFillMethod")))->SetValue(1);
        static_cast<TQelBooleanField*>(FieldByName(QStringLiteral("DaDataUsePlenvoAPIKey")))->SetValue(true);
        Post();
    } catch (...) {
        // Cancel drops the edit and the error passes on, so a failed seed leaves the record as it
        // was.
        Cancel();
        throw;
    }
}

void TGenTable::UpdateByGeneralValues()
{
    TQelTable::UpdateByGeneralValues();
    // dynamic_cast with a null check: when any of the three fields is missing or of another type,
    // the method returns and the shared settings stay as they were.
    auto* method = dynamic_cast<TQelEnumField*>(FieldByName(QStringLiteral("PersonFillMethod")));
    auto* useOwnersKey
        = dynamic_cast<TQelBooleanField*>(FieldByName(QStringLiteral("DaDataUsePlenvoAPIKey")));
    auto* key = dynamic_cast<TQelStringField*>(FieldByName(QStringLiteral("DaDataOwnAPIKey")));
    if (!method || !useOwnersKey || !key)
        return;
    TReadBracket read(this);
    // Row 0 is read through ValueAt without moving the cursor; an empty table leaves the shared
    // settings unchanged.
    if (RecordCount() > 0) {
        TSuggestionsSettings settings;
        settings.PersonFillMethod = method->ValueAt(0);
        settings.DaDataUsePlenvoAPIKey = useOwnersKey->ValueAt(0);
        settings.DaDataOwnAPIKey = key->StringValueAt(0);
        SetSuggestionsSettings(settings);
    }
    read.End();
}

namespace {

// The process-wide suggestion settings, written by UpdateByGeneralValues and read from any thread;
// every access takes this mutex.
QMutex GSuggestionsSettingsLock;
TSuggestionsSettings GSuggestionsSettings;

} // namespace

TSuggestionsSettings SuggestionsSettings()
{
    QMutexLocker lock(&GSuggestionsSettingsLock);
    // The copy is made under the lock, so a caller never sees a half-written set.
    return GSuggestionsSettings;
}

void SetSuggestionsSettings(const TSuggestionsSettings& ASettings)
{
    QMutexLocker lock(&GSuggestionsSettingsLock);
    GSuggestionsSettings = ASettings;
}

// ---------------------------------------------------------------------------
// Registration and hooks

void RegisterGeneralValuesTableDescriptors(TQelTableDescriptors& ADescriptors)
{
    // Both kinds use char name "G". The Gen table holds one record, is not encrypted and loads
    // first, which is why TGenTable::Create sets its caption before the base runs.
    ADescriptors.Add(&GeneralValuesTableSlot, TQelTableClass::Of<TGeneralValuesTable>(), QStringLiteral("G"),
        QStringLiteral("GeneralValues"), { qtoAutoAppendByEditingTransactions });
    ADescriptors.Add(&GenTableSlot, TQelTableClass::Of<TGenTable>(), QStringLiteral("G"),
        QStringLiteral("Gen"), { qtoSingleRecordTable, qtoDoNotEncrypt, qtoLoadFirst });
}

namespace {

bool GenFlag(TQelTable* AGen, const char* AFieldName)
{
    // False when the field is missing or not boolean; otherwise the value on the current record,
    // so the caller positions the table first.
    auto* field = dynamic_cast<TQelBooleanField*>(AGen->FieldByName(QLatin1String(AFieldName)));
    return field && field->Value();
}

} // namespace

void InstallGeneralValuesHooks()
{
    // The general values table is reached through the table's database; a null table, database or
    // values table gives the empty text.
    TableHooks().GeneralValue = [](TQelCustomTable* ATable, const TID& AKey) -> QString {
        TQelDataBase* dataBase = ATable ? ATable->DataBase() : nullptr;
        auto* values = dataBase ? dynamic_cast<TGeneralValuesTable*>(dataBase->Table(&GeneralValuesTableSlot))
                                : nullptr;
        return values ? values->GetValues(AKey) : QString();
    };
    // The same lookup when the caller has only a database.
    TableHooks().GeneralValueOf = [](TQelDataBase* ADataBase, const TID& AKey) -> QString {
        auto* values = ADataBase
            ? dynamic_cast<TGeneralValuesTable*>(ADataBase->Table(&GeneralValuesTableSlot))
            : nullptr;
        return values ? values->GetValues(AKey) : QString();
    };
    // An empty ID when the Gen table or its reference field is missing, or when the table has no
    // record; otherwise the reference of the first record, read inside a read bracket.
    TableHooks().DefaultOwnCompany = [](TQelDataBase* ADataBase) -> TID {
        TQelTable* gen = ADataBase ? ADataBase->Table(&GenTableSlot) : nullptr;
        auto* field = gen
            ? dynamic_cast<TQelRefField*>(gen->FieldByName(QStringLiteral("DefaultOwnCompanyID")))
            : nullptr;
        if (!field)
            return TID();
        TReadBracket read(gen);
        gen->First();
        TID result = gen->IsEmpty() ? TID() : field->Value();
        read.End();
        return result;
    };
    // The currency-text flags come from the Gen table of the current user session's database;
    // without a database or Gen table, the defaults of TCurrTextSettings are returned.
    SetCurrTextSettingsHook([]() -> TCurrTextSettings {
        TCurrTextSettings settings;
        TQelDataBase* dataBase = CurrentUserSession().DataBase();
        TQelTable* gen = dataBase ? dataBase->Table(&GenTableSlot) : nullptr;
        if (!gen)
            return settings;
        TReadBracket read(gen);
        // The cursor moves to the single record before GenFlag reads the current values.
        gen->First();
        settings.ForceEmptyCents = GenFlag(gen, "PrintCurrTextForceEmptyCents");
        settings.NoCurrName = GenFlag(gen, "PrintCurrTextNoCurrName");
        read.End();
        return settings;
    });
}
