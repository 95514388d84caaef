// English for the captions the hotel's tables give in Russian only: table
// names and descriptions, field captions and hints, the items of their
// lists. The engine shows them through LocalizeRussianText when the
// interface is English; under Russian nothing changes.
//
// Not thread-safe: registered once at start-up on the main thread.
#pragma once

// Adds the model's translations (idempotent).
void RegisterEnglishCaptions();
