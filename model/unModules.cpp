/*
 * Builds the process's module registry from the model's modules. Each module gets localized
 * captions and descriptions, a help address made from a help word, and an optional in-use test
 * that looks for flagged clients in the session's database. The registry keeps its descriptors
 * sorted by sort weight as they are added, so lookups by position, code or caption all see that
 * order. A caption lookup falls back to this file's two-column caption texts. A module list text
 * becomes codes either through the word Recommended or by being split as comma text, with its own
 * quoting and blank rules.
 */
#include "model/unModules.h"

#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "common/cuVariant.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTableHooks.h"
#include "generated/cuIconNames.h"
#include "model/unModelTables.h"

namespace {

const TLocalizedText SClientsModuleCaption { u"Clients", u"Клиенты" };
const TLocalizedText SClientsModuleDescription {
    u"The table of clients (names, contacts, passport data, the blacklist and more). Clients in orders.",
    u"Ведение таблицы клиентов (имена, контактные данные, паспортные данные, черный список и др.). "
    u"Добавление клиентов в заказы."
};
const TLocalizedText SCompanyPersonsCaption { u"Companies", u"Организации" };
const TLocalizedText SCompanyPersonsDescription { u"Companies (legal entities and sole proprietors) among "
                                                  u"the clients and partners, besides private persons.",
    u"Возможность добавлять организации (юридические лица и ИП) в перечень клиентов и партнеров, помимо "
    u"физических лиц." };
const TLocalizedText SForeignCaption { u"Foreigners", u"Иностранцы" };
const TLocalizedText SForeignDescription {
    u"Foreign citizens among the clients, employees and partners: the migration card, the purpose of the "
    u"visit, the period of stay and more.",
    u"Учет иностранных граждан среди клиентов, сотрудников и партнеров. Ввод миграционной карты, цели "
    u"прибытия, периода нахождения в стране и др."
};
const TLocalizedText SPassportScannerCaption { u"Identity document scanner",
    u"Сканер документов, удостоверяющих личность" };
const TLocalizedText SPassportScannerDescription {
    u"A special scanner of passports and other identity documents connected to the computer fills in the "
    u"clients' data.",
    u"Подключение к компьютеру специального сканера паспортов, а также других документов, удостоверяющих "
    u"личность, для автоматического заполнения данных по клиентам."
};
const TLocalizedText SDocumentLimitsCaption { u"Document expiry watch",
    u"Контроль сроков действия документов" };
const TLocalizedText SDocumentLimitsDescription {
    u"The module watches the expiry dates of the documents of employees and current clients. When a document "
    u"(a passport or a temporary certificate, say) is about to expire, the status bar warns in advance.",
    u"Модуль следит за сроками действия документов сотрудников и актуальных клиентов. Если срок действия "
    u"документа (например, паспорта или временного удостоверения) подходит к концу, в статусе заранее будет "
    u"показано предупреждение."
};
const TLocalizedText SOwnCompaniesCaption { u"Several own companies", u"Множество собственных организаций" };
const TLocalizedText SOwnCompaniesDescription {
    u"More than one own company. When a document or an invoice is printed, the company whose details it "
    u"shows can be chosen. The default company is set in Administration; to choose another one while "
    u"printing, hold down Shift.",
    u"Поддержка более одной собственной организации. При печати документа или выставлении счета можно "
    u"выбрать от какой организации выводить реквизиты. Организация по умолчанию настраивается в "
    u"Администрировании, а для выбора другой организации в момент печати зажмите Shift."
};
// The captions of the modules registered here: a plug-in may ask for a
// module by its caption in either language.
const TLocalizedText* const ModuleCaptionTexts[] = { &SClientsModuleCaption, &SCompanyPersonsCaption,
    &SForeignCaption, &SPassportScannerCaption, &SDocumentLimitsCaption, &SOwnCompaniesCaption };

// The module codes registered here.
constexpr int ModuleClients = 16777216;
constexpr int ModuleCompanyPersons = 8192;
constexpr int ModuleForeign = 22;
constexpr int ModulePassportScanner = 29;
constexpr int ModuleDocumentLimitsWatch = 21;
constexpr int ModuleOwnCompanies = 40;

// Splits a comma text: items separated by commas or by blanks (characters
// up to the space), an item starting with a double quote running to the
// closing quote (a doubled quote inside stands for one); a comma at the
// very end adds an empty item.
QStringList SplitCommaText(const QString& AText)
{
    // For the text  a, "b ""c""" ,  (a leading blank, a trailing comma) the result is a, then b
    // "c" (each doubled quote standing for one), then an empty item.
    QStringList result;
    const qsizetype count = AText.size();
    qsizetype p = 0;
    // Blank means any code unit from 1 to 32; nothing past the end is blank, so the skipping loops
    // stop there.
    auto isBlank
        = [&](qsizetype i) { return i < count && AText.at(i).unicode() >= 1 && AText.at(i).unicode() <= 32; };
    while (isBlank(p))
        ++p;
    // A zero code unit ends the scan as the end of the string does, and anything after it is
    // dropped.
    while (p < count && AText.at(p).unicode() != 0) {
        QString item;
        if (AText.at(p) == u'"') {
            ++p;
            while (p < count) {
                if (AText.at(p) == u'"') {
                    // Two quotes in a row inside a quoted item give one quote and the scan goes
                    // on; a lone quote closes the item, and a quote that is never closed makes the
                    // item run to the end of the text.
                    if (p + 1 < count && AText.at(p + 1) == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += AText.at(p);
                ++p;
            }
        } else {
            const qsizetype start = p;
            // An unquoted item stops at a blank, a comma or a zero code unit; a comma right away
            // gives an empty item, so ",," yields three empty items.
            while (p < count && AText.at(p).unicode() > 32 && AText.at(p) != u',')
                ++p;
            item = AText.mid(start, p - start);
        }
        result.append(item);
        // Text right after a closing quote that is neither blank nor comma starts a new item, so
        // "x"y gives x and y.
        while (isBlank(p))
            ++p;
        if (p < count && AText.at(p) == u',') {
            // Only a comma that is the very last code unit adds the empty item: "a," gives a and
            // an empty item, but "a, " gives only a, because the blanks after the comma are
            // skipped without adding one.
            if (p + 1 >= count)
                result.append(QString());
            do
                ++p;
            while (isBlank(p));
        }
    }
    return result;
}

// The clients table of the session's database holds a record whose
// Boolean field is True (read in a read bracket).
bool SomeClientHasFlag(const QString& AFieldName)
{
    // A missing database, clients table or field each answer false without opening a read bracket.
    TQelDataBase* dataBase = CurrentUserSession().DataBase();
    TQelTable* clients = dataBase ? dataBase->Table(&ClientsTableSlot) : nullptr;
    if (!clients)
        return false;
    TQelField* field = clients->FieldByName(AFieldName);
    if (!field)
        return false;
    // The search runs inside a read bracket on the clients table, and the bracket is ended before
    // the result is returned.
    TReadBracket read(clients);
    const bool result = clients->Locate1(field, Variant(true));
    read.End();
    return result;
}

void RegisterClientsModules(TModuleDescriptors& ADescriptors)
{
    // Only clients is marked recommended, and it is judged in use by its table slot;
    // companypersons and foreign are judged by their client-flag tests; passportscanner has
    // neither test.
    ADescriptors.Add(0, ModuleClients, 100, Icon16::Person, GetLocalizedString(SClientsModuleCaption),
        GetLocalizedString(SClientsModuleDescription), QStringLiteral("clients"), { moRecommended },
        &ClientsTableSlot);
    ADescriptors.Add(0, ModuleCompanyPersons, 104, Icon16::Organisation,
        GetLocalizedString(SCompanyPersonsCaption), GetLocalizedString(SCompanyPersonsDescription),
        QStringLiteral("companypersons"), {}, nullptr, CompanyPersonsReallyUsed);
    ADescriptors.Add(0, ModuleForeign, 106, Icon16::Person, GetLocalizedString(SForeignCaption),
        GetLocalizedString(SForeignDescription), QStringLiteral("foreign"), {}, nullptr,
        ForeignPersonsReallyUsed);
    ADescriptors.Add(0, ModulePassportScanner, 1040, Icon16::DocumentReader,
        GetLocalizedString(SPassportScannerCaption), GetLocalizedString(SPassportScannerDescription),
        QStringLiteral("passportscanner"), {});
}

void RegisterPersonsModules(TModuleDescriptors& ADescriptors)
{
    ADescriptors.Add(0, ModuleDocumentLimitsWatch, 1050, Icon16::DocumentExpiry,
        GetLocalizedString(SDocumentLimitsCaption), GetLocalizedString(SDocumentLimitsDescription),
        QStringLiteral("documentlimitswatch"), {});
}

void RegisterOwnCompaniesModules(TModuleDescriptors& ADescriptors)
{
    // Weight 470 places this module before the passport scanner's 1040 and documentlimitswatch's
    // 1050, even though it is registered last.
    ADescriptors.Add(0, ModuleOwnCompanies, 470, Icon16::Organisation,
        GetLocalizedString(SOwnCompaniesCaption), GetLocalizedString(SOwnCompaniesDescription),
        QStringLiteral("owncompanies"), {}, &OwnCompaniesTableSlot);
}

} // namespace

// ---------------------------------------------------------------------------

TModuleDescriptor::TModuleDescriptor(int AOwnerCode, int ACode, int ASortWeight, int AImageIndex,
    const QString& ACaption, const QString& ADescription, const QString& ALink,
    const TModuleOptions& AOptions, const TQelTableSlot* ACheckReallyUsedTable,
    TModuleCheckReallyUsedProc ACheckReallyUsedProc)
    : FOwnerCode(AOwnerCode)
    , FCode(ACode)
    , FSortWeight(ASortWeight)
    , FImageIndex(AImageIndex)
    , FCaption(ACaption)
    , FDescription(ADescription)
    , FLink(ALink)
    , FOptions(AOptions)
    , FCheckReallyUsedTable(ACheckReallyUsedTable)
    , FCheckReallyUsedProc(std::move(ACheckReallyUsedProc))
{
}

TModuleDescriptor* TModuleDescriptors::Add(int AOwnerCode, int ACode, int ASortWeight, int AImageIndex,
    const QString& ACaption, const QString& ADescription, const QString& ALink,
    const TModuleOptions& AOptions, const TQelTableSlot* ACheckReallyUsedTable,
    TModuleCheckReallyUsedProc ACheckReallyUsedProc)
{
    // The link word is stored as its help address, not as given.
    auto item = std::make_unique<TModuleDescriptor>(AOwnerCode, ACode, ASortWeight, AImageIndex, ACaption,
        ADescription, HelpPageURL(ALink), AOptions, ACheckReallyUsedTable, std::move(ACheckReallyUsedProc));
    // The insertion point is found from the back and moves left only past descriptors of strictly
    // greater weight, so equal weights keep registration order. With weights 100, 104, 106, 1040
    // and 1050 registered, adding 470 passes 1050 and 1040 and lands at position 3.
    size_t position = FItems.size();
    while (position > 0 && ASortWeight < FItems[position - 1]->SortWeight())
        --position;
    // The pointer is taken before the move; the registry's unique pointer then owns the same
    // object, so the returned pointer still points at the stored descriptor.
    TModuleDescriptor* result = item.get();
    FItems.insert(FItems.begin() + std::ptrdiff_t(position), std::move(item));
    return result;
}

TModuleDescriptor* TModuleDescriptors::GetItems(int AIndex) const
{
    if (AIndex < 0 || size_t(AIndex) >= FItems.size())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return FItems[size_t(AIndex)].get();
}

int TModuleDescriptors::IndexOfModuleByCaption(const QString& AModuleCaption) const
{
    // An exact, case-sensitive caption match is tried first, over the list in sorted order.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Caption() == AModuleCaption)
            return int(i);
    // The caption of a module registered here in the other language.
    for (const TLocalizedText* text : ModuleCaptionTexts) {
        const QString english = text->Column(0);
        const QString russian = text->Column(1);
        // Only a text that is one of this file's captions, in either column, can lead to a match
        // here; then the first descriptor whose caption is either column of that text is taken. So
        // a module registered with its first-column caption is found when asked for by its
        // second-column caption, and the other way round.
        if (AModuleCaption != english && AModuleCaption != russian)
            continue;
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i]->Caption() == english || FItems[i]->Caption() == russian)
                return int(i);
    }
    // An unknown caption, or a known one whose module is not in this registry, gives -1.
    return -1;
}

int TModuleDescriptors::IndexOfModuleByCode(int ACode) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Code() == ACode)
            return int(i);
    return -1;
}

TModuleDescriptor* TModuleDescriptors::ItemByCode(int ACode) const
{
    const int index = IndexOfModuleByCode(ACode);
    return index < 0 ? nullptr : FItems[size_t(index)].get();
}

TModuleDescriptors& ModuleDescriptors()
{
    static TModuleDescriptors registry;
    return registry;
}

QList<int> ModuleCodesFromText(const QString& AText, const TModuleDescriptors& ADescriptors)
{
    QList<int> result;
    // Only the exact word Recommended takes this branch; the codes come in the registry's sorted
    // order, and among this file's modules only clients has moRecommended.
    if (AText == QLatin1String("Recommended")) {
        for (int i = 0; i < ADescriptors.Count(); ++i)
            if (ADescriptors.GetItems(i)->Options().Contains(moRecommended))
                result.append(ADescriptors.GetItems(i)->Code());
        return result;
    }
    // Every item yields one code: an item that is not a whole decimal number, including an empty
    // one, gives 0, so "5,abc," gives 5, 0, 0. The empty text splits into no items and gives an
    // empty list.
    for (const QString& item : SplitCommaText(AText)) {
        bool ok = false;
        const int code = item.toInt(&ok, 10);
        result.append(ok ? code : 0);
    }
    return result;
}

void RegisterModelModules(TModuleDescriptors& ADescriptors)
{
    // The call order matters only among equal weights; the list order comes from the sort weights.
    RegisterClientsModules(ADescriptors);
    RegisterPersonsModules(ADescriptors);
    RegisterOwnCompaniesModules(ADescriptors);
}

bool CompanyPersonsReallyUsed()
{
    return SomeClientHasFlag(QStringLiteral("IsCompany"));
}

bool ForeignPersonsReallyUsed()
{
    return SomeClientHasFlag(QStringLiteral("IsForeign"));
}
