/*
 * Keeps Qt's translator and its default locale in step with the program's active interface
 * language, and gives widget file dialogs a proxy model that rewrites sizes, dates and folder
 * types. One function-local state records the installed translator, the language it was loaded for
 * and whether the localization listener is registered. InstallQtTranslation registers
 * LanguageChanged once and applies the language at once. ApplyLanguage then runs on every language
 * notification: it always resets the default locale, but swaps the translator only when the
 * language differs from the loaded one. UninstallQtTranslation undoes all three.
 */
#include "common/ui/cuQtTranslation.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QTranslator>

#include <iterator>
#include <memory>

namespace {

const TLocalizedText SFolder { u"Folder", u"Папка" };
const TLocalizedText SDrive { u"Drive", u"Диск" };
// Qt's locale data names the units of sizes in English only.
const TLocalizedText SBytes { u"bytes", u"байт" };
const TLocalizedText SSizeUnits[] = { { u"KiB", u"КиБ" }, { u"MiB", u"МиБ" }, { u"GiB", u"ГиБ" },
    { u"TiB", u"ТиБ" }, { u"PiB", u"ПиБ" }, { u"EiB", u"ЭиБ" } };

// A file's size as the file dialog writes it ("2.93 KiB"), in the default
// locale's numbers and the interface's units.
QString FileSizeText(qint64 ABytes)
{
    // A default-constructed QLocale is the default locale that ApplyLanguage sets, so the digits
    // and separators follow the interface language.
    const QLocale locale;
    // Sizes below 1024 are written as a whole count, e.g. 500 gives "500 bytes".
    if (ABytes < 1024)
        return locale.toString(ABytes) + u' ' + GetLocalizedString(SBytes);
    double value = double(ABytes) / 1024.0;
    size_t unit = 0;
    // Divides while the value is 1024 or more and a larger unit remains, so EiB is the last unit.
    // E.g. 3000 bytes gives 2.9296875 and "2.93 KiB"; 1572864 gives 1536, then 1.5 and "1.50 MiB".
    while (value >= 1024.0 && unit + 1 < std::size(SSizeUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return locale.toString(value, 'f', 2) + u' ' + GetLocalizedString(SSizeUnits[unit]);
}

// The columns of QFileSystemModel.
enum TFileColumn { fcName, fcSize, fcType, fcModified };

// The file list of a file dialog with the sizes and dates in the default
// locale's formats and the folders' type in the interface's language.
class TFileListInInterfaceLanguage : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the display role of a QFileSystemModel source is rewritten; other roles, invalid
    // indexes and other source models pass through unchanged.
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (ARole != Qt::DisplayRole || !files || !AIndex.isValid())
            return QIdentityProxyModel::data(AIndex, ARole);
        // The source model's queries need its own index, so the proxy index is mapped first.
        const QModelIndex source = mapToSource(AIndex);
        switch (AIndex.column()) {
        case fcSize:
            // A folder falls through and keeps the source model's size text.
            if (!files->isDir(source))
                return FileSizeText(files->size(source));
            break;
        case fcType:
            if (files->isDir(source))
                return GetLocalizedString(files->fileInfo(source).isRoot() ? SDrive : SFolder);
            break;
        case fcModified:
            // Every row, folders included, gets its date in the default locale's short format.
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(AIndex, ARole);
    }
};

// Language is the one the installed Translator was loaded for, LangNone when none is installed;
// Following tells whether LanguageChanged is registered.
struct TQtTranslationState
{
    std::unique_ptr<QTranslator> Translator;
    uint16_t Language = LangNone;
    bool Following = false;
};

TQtTranslationState& State()
{
    static TQtTranslationState state;
    return state;
}

void RemoveTranslator()
{
    TQtTranslationState& state = State();
    if (state.Translator) {
        // The translator is taken out of the application before it is freed, so Qt is never left
        // holding a deleted translator.
        QCoreApplication::removeTranslator(state.Translator.get());
        state.Translator.reset();
    }
    state.Language = LangNone;
}

void ApplyLanguage()
{
    TQtTranslationState& state = State();
    const uint16_t language = Localization().ActiveLanguage();
    // The default locale is reset on every call, before the early return, so it changes even when
    // the translator stays.
    QLocale::setDefault(LocaleForLanguage(language, QLocale::system()));
    if (state.Translator && state.Language == language)
        return;
    RemoveTranslator();
    const QString name = QtTranslationName(language);
    // An empty name (English) leaves no translator installed. Without an application instance
    // nothing can be installed; the state stays LangNone, so a later call tries again.
    if (name.isEmpty() || !QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    // "qt_ru" pulls in qtbase_ru and the other modules' files beside it.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        WriteLog(QStringLiteral("QtTranslation.NotFound ") + name);
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    // The state takes ownership only after the translator is installed; on a failed load it is
    // freed here.
    state.Translator = std::move(translator);
    state.Language = language;
}

void LanguageChanged(void*, TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
{
    // Only notification code 1 reapplies the language; every other code and argument is ignored.
    if (ANotify == 1)
        ApplyLanguage();
}

} // namespace

QLocale LocaleForLanguage(uint16_t ALanguage, const QLocale& ASystem)
{
    if (ALanguage == LangNone)
        return ASystem;
    // Every language but Russian shows the English texts.
    const QLocale::Language wanted = ALanguage == LangRussian ? QLocale::Russian : QLocale::English;
    // The C locale is counted as English, so an English interface on a C system keeps the system
    // locale.
    const QLocale::Language own = ASystem.language() == QLocale::C ? QLocale::English : ASystem.language();
    if (own == wanted)
        return ASystem;
    const QLocale together(wanted, ASystem.territory());
    // Qt substitutes another locale when it has no data for the language and territory together,
    // so the result is checked, and the language's own default is used otherwise.
    if (together.language() == wanted && together.territory() == ASystem.territory())
        return together;
    return QLocale(wanted);
}

void LocalizeFileDialog(QFileDialog* ADialog)
{
    // The proxy is parented to the dialog, which deletes it with itself.
    ADialog->setProxyModel(new TFileListInInterfaceLanguage(ADialog));
}

QString QtTranslationName(uint16_t ALanguage)
{
    if (ALanguage == LangRussian)
        return QStringLiteral("qt_ru");
    return QString();
}

void InstallQtTranslation()
{
    TQtTranslationState& state = State();
    // The listener is registered only once, so repeated installs just reapply the language.
    if (!state.Following) {
        Localization().RegisterListener(MakeNotifyEvent(nullptr, &LanguageChanged));
        state.Following = true;
    }
    ApplyLanguage();
}

void UninstallQtTranslation()
{
    TQtTranslationState& state = State();
    if (state.Following) {
        // Unregistering builds the event from the same null data and function as the registered
        // one.
        Localization().UnregisterListener(MakeNotifyEvent(nullptr, &LanguageChanged));
        state.Following = false;
    }
    RemoveTranslator();
    QLocale::setDefault(QLocale::system());
}
