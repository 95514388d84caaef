#include "bookings/unStandInCard.h"

#include "card/unUniForm.h"

#include <memory>

bool StandInCardExecuteAdd(const TAddFormParams& AParams, const QString& ACaption)
{
    // Owned here until the card runs: a modal card is freed after its
    // result is read, a modeless one when it closes.
    std::unique_ptr<TUniForm> form(TUniForm::CreateEx());
    BuildUniFormLayout(form.get(), AParams.Table);
    const bool result = form->ExecuteAdd(AParams, ACaption);
    form.release();
    return result;
}

void StandInCardExecuteEdit(const TEditFormParams& AParams, const QString& ACaption)
{
    std::unique_ptr<TUniForm> form(TUniForm::CreateEx());
    BuildUniFormLayout(form.get(), AParams.Table);
    form->ExecuteEdit(AParams, ACaption);
    form.release(); // the card frees itself when it closes
}
