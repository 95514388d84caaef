#include "common/ui/cuQtTranslation.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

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
        QCoreApplication::removeTranslator(state.Translator.get());
        state.Translator.reset();
    }
    state.Language = LangNone;
}

void ApplyLanguage()
{
    TQtTranslationState& state = State();
    const uint16_t language = Localization().ActiveLanguage();
    if (state.Translator && state.Language == language)
        return;
    RemoveTranslator();
    const QString name = QtTranslationName(language);
    if (name.isEmpty() || !QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    // "qt_ru" pulls in qtbase_ru and the other modules' files beside it.
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        WriteLog(QStringLiteral("QtTranslation.NotFound ") + name);
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    state.Translator = std::move(translator);
    state.Language = language;
}

void LanguageChanged(void*, TItfObject*, intptr_t ANotify, intptr_t, intptr_t)
{
    if (ANotify == 1)
        ApplyLanguage();
}

} // namespace

QString QtTranslationName(uint16_t ALanguage)
{
    if (ALanguage == LangRussian)
        return QStringLiteral("qt_ru");
    return QString();
}

void InstallQtTranslation()
{
    TQtTranslationState& state = State();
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
        Localization().UnregisterListener(MakeNotifyEvent(nullptr, &LanguageChanged));
        state.Following = false;
    }
    RemoveTranslator();
}
