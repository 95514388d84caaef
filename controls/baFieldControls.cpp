#include "controls/baFieldControls.h"

#include "engine/unQelField.h"

TFieldControlOptions ForceReadOnlyOption(bool AReadOnly)
{
    return AReadOnly ? TFieldControlOptions{fcoForceReadOnly} : TFieldControlOptions{};
}

void TFieldControl::Init(TQelField* AField, QWidget* AControl, TFieldControlOptions AOptions)
{
    FField = AField;
    FControl = AControl;
    FOptions = AOptions;
    FFieldOptions = AField ? AField->Options() : TQelFieldOptions();
}

void TFieldControl::SetChanged()
{
    FChanged = true;
    Notify(FieldControlChanged, 0, 0);
}

void TFieldControl::BeforeDestruction()
{
    Notify(FieldControlFreeing, 0, 0);
    TNode::BeforeDestruction();
}

TFieldControl* TFieldControls::FindByField(TQelField* AField) const
{
    for (TNode* n = FirstSub(); n; n = n->NextSibling())
        if (auto* fc = dynamic_cast<TFieldControl*>(n); fc && fc->Field() == AField)
            return fc;
    return nullptr;
}

TRefsSubForm::TRefsSubForm(QWidget* AParent)
    : QWidget(AParent)
{
}

void TRefsSubForm::Initialize(TQelRefsField*, int, const void*, TCustomImageList*)
{
}

void TRefsSubForm::AddUI(bool)
{
}

namespace {
TRefsSubFormFactory& RefsFactory()
{
    static TRefsSubFormFactory factory;
    return factory;
}
} // namespace

TRefsSubFormFactory SetRefsSubFormFactory(TRefsSubFormFactory AFactory)
{
    TRefsSubFormFactory before = std::move(RefsFactory());
    RefsFactory() = std::move(AFactory);
    return before;
}

TRefsSubForm* CreateRefsSubForm(QWidget* AParent)
{
    if (RefsFactory())
        if (TRefsSubForm* form = RefsFactory()(AParent))
            return form;
    return new TRefsSubForm(AParent);
}
