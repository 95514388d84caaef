/*
 * Keeps one factory per panel kind in a function-local static and routes all panel creation
 * through it. Each Set* call swaps in a new factory and returns the previous one, so a caller can
 * put the old one back. Files and history creation return nullptr while no factory is installed.
 * User-defined fields fall back to the base panel instead.
 */
#include "card/unEditFormPanels.h"

#include "common/cuSysUtils.h"

#include <utility>

namespace {

TFilesSubFormFactory& FilesFactory()
{
    // The static is constructed on first call, so an installer running from another file's static
    // initialisation still finds it ready.
    static TFilesSubFormFactory factory;
    return factory;
}

THistorySubFormFactory& HistoryFactory()
{
    static THistorySubFormFactory factory;
    return factory;
}

TUserDataFieldsSubFormFactory& UserDataFactory()
{
    static TUserDataFieldsSubFormFactory factory;
    return factory;
}

} // namespace

void TUserDataFieldsSubForm::Initialize(TFieldControls* AFieldControls, TQelUserDataFields* AFields,
    int ATabIndex, const TQelUserDataFieldsMeta& AMeta)
{
    (void)AFieldControls, (void)AFields, (void)ATabIndex, (void)AMeta;
}

TFilesSubFormFactory SetFilesSubFormFactory(TFilesSubFormFactory AFactory)
{
    // std::exchange returns the factory it replaced; passing an empty function uninstalls.
    return std::exchange(FilesFactory(), std::move(AFactory));
}

THistorySubFormFactory SetHistorySubFormFactory(THistorySubFormFactory AFactory)
{
    return std::exchange(HistoryFactory(), std::move(AFactory));
}

TUserDataFieldsSubFormFactory SetUserDataFieldsSubFormFactory(TUserDataFieldsSubFormFactory AFactory)
{
    return std::exchange(UserDataFactory(), std::move(AFactory));
}

bool HasFilesSubFormFactory()
{
    return bool(FilesFactory());
}

bool HasHistorySubFormFactory()
{
    return bool(HistoryFactory());
}

TFilesSubForm* CreateFilesSubForm(QWidget* AParent, const TFilesSubFormParams& AParams)
{
    return FilesFactory() ? FilesFactory()(AParent, AParams) : nullptr;
}

THistorySubForm* CreateHistorySubForm(QWidget* AParent, const THistorySubFormParams& AParams)
{
    return HistoryFactory() ? HistoryFactory()(AParent, AParams) : nullptr;
}

TUserDataFieldsSubForm* CreateUserDataFieldsSubForm(QWidget* AParent)
{
    // The base panel is also used when an installed factory returns nullptr.
    if (UserDataFactory())
        if (TUserDataFieldsSubForm* form = UserDataFactory()(AParent))
            return form;
    return new TUserDataFieldsSubForm(AParent);
}

void TFilesSubForm::AddFile(const QString& AFileName)
{
    throw Exception(QStringLiteral("The files panel cannot add \"%1\"").arg(AFileName));
}
