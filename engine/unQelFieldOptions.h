// The options of a field (TQelFieldOptions), the options of the text
// operations of fields (TQelDisplayValueOptions) and the small enumerations
// of particular field classes.
//
// The ordinals are the design's: option number n is bit n of the set, so the
// declaration order below must never change.
//
// Thread-safe: plain value types and a constant table.
#pragma once

#include "common/cuTypes.h"

#include <QString>

enum TQelFieldOption {
    foHidden,
    foHideByDefault,
    foMinor,
    foLowLevel,
    foReadOnly,
    foRequired,
    foTuned,
    foKey,
    foNoLogChanges,
    foForceLogChanges,
    foNoSearchInVisibleField,
    foForceSearchInHiddenField,
    foFooterSummary,
    foFooterAverage,
    foFooterRecordCount,
    foFooterCustom,
    foForceShowCurrencyCents,
    foTransactionDifference,
    foNoDuplicate,
    foTimeFieldUseSeconds,
    foTimeSeconds,
    foIntegerIsYear,
    foIncrementalButtons,
    foFileSize,
    foPositiveNegativeColoring,
    foColoringValueInverted,
    foPassword,
    foAutoPost,
    foSeparatorBefore,
    foDependentOnFilter,
    foNoStore,
    foDuplicatedValues,
    foPackedValues,
    foNoCaseSensitive,
    foLinkToOwnerTable,
    foLinkToOwnerTableNoCopy,
    foLinkToOwnerTableForceFillMacros,
    foLinkToOwnerTableNoArchiveByOwner,
    foLinkToSelfForceFillMacros,
    foFixed,
    foRefsUnique,
    foRefsArrangeImportant,
    foRefsCheck,
    foDateTimeIsGMT,
    foMemoHTML,
    foMemoGridCellMultiline,
    foWebAddress,
    foUseOverrider,
    foUseInFacadeSearch,
    foPrintTotal,
    foNoColumnHeaderFilter,
    foImageIsPerson,
    foIsMajorName,
    foShowInEditFormCaption,
    foWidthShort,
    foWidthSmall,
    foWidthSmaller,
    foWidthLonger,
    foWidthLong,
    foWidthLongest,
    foWidthSuperLong,
    foAlignLeft,
    foAlignCenter,
    foAlignRight,
    foFillNewByNow,
    foPriceAllowNegative,
    foPriceIsPercent,
    foNoWeeksForPrice,
    foPriceSpecialConditions,
    foFilter,
    foFilterTrue,
    foFilterFalse,
    foFilterByParentRecord,
    foDateOverYears,
    foDateFuture,
    foDateNotPast,
    foDateIsPeriodStart,
    foDateIsPeriodFinish,
    foShowInSelectForm,
    foHideFilterInSelectForm,
    foIsEmail,
    foIsPostIndex,
    foIsCountry,
    foIsRegion,
    foIsCity,
    foIsStreetAddress,
    foUpperCase,
    foLowerCase,
    foTrimLeft,
    foTrimRight,
    foRemoveDoubleSpaces,
    foRemoveAllSpaces,
    foWordsFirstCaps,
    foUseSuggestions,
    foUniFormContinuesRow,
    foUniFormWidthFull,
    foUniFormWidthHalf,
    foUniFormHeightFull,
};

// Number of field options (ordinals 0 .. 97).
constexpr int QelFieldOptionCount = foUniFormHeightFull + 1;
static_assert(QelFieldOptionCount == 98);

// A set of field options: 13 bytes of bits, option n in bit n mod 8 of byte
// n div 8.
using TQelFieldOptions = TSet<TQelFieldOption, 104>;

// The option's name as declared ("foHidden"); empty outside the range.
QString QelFieldOptionName(TQelFieldOption AOption);

// The options of the text operations of fields.
enum TQelDisplayValueOption {
    dvoEditControl, // text for an edit control: no currency name, no percent sign
    dvoNativeNumbers, // plain number text without digit grouping
    dvoNoSkipEmpty, // a text also for an empty value (an empty number is "0")
    dvoMacroValue, // text for a document macro
};
using TQelDisplayValueOptions = TSet<TQelDisplayValueOption, 4>;

// The kind of tariff a prices field holds.
enum TPriceFieldMode { pfmDays, pfmHours, pfmThings, pfmMonths };

// Which parts an address cell has.
enum TAddressFieldsMode { afmFullAddress, afmCountryRegionCity, afmRegionCity, afmRegionCityStreetAddress };
