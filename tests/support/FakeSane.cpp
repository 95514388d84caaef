// A SANE library of one device ("fake:0", no options) that sends the frames
// a test describes, whatever they say: a test loads it as the scanner
// library and describes the frames through FakeSaneSetFrames (found with
// dlsym in the same loaded library). Each frame sends bytes_per_line * lines
// bytes of 0x80; a frame of negative lines is of unknown height and sends
// -lines lines. Not thread-safe: set the frames before the scan starts.
#include <sane/sane.h>

#include <cstring>
#include <vector>

namespace {

std::vector<SANE_Parameters> GFrames;
size_t GCurrent = 0;
long GSent = 0;
bool GStarted = false;

SANE_Device GDevice { "fake:0", "Fake", "Frames", "flatbed scanner" };
const SANE_Device* GDevices[] = { &GDevice, nullptr };
int GHandle = 0;

SANE_Option_Descriptor GCount { "", "", "", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word),
    SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_NONE, { nullptr } };

} // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeSaneSetFrames(const SANE_Parameters* AFrames, int ACount)
{
    GFrames.assign(AFrames, AFrames + ACount);
    GCurrent = 0;
    GSent = 0;
    GStarted = false;
}

__attribute__((visibility("default"))) SANE_Status sane_init(SANE_Int* AVersion, SANE_Auth_Callback)
{
    if (AVersion)
        *AVersion = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) void sane_exit() { }

__attribute__((visibility("default"))) SANE_Status sane_get_devices(const SANE_Device*** AList, SANE_Bool)
{
    *AList = GDevices;
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) SANE_Status sane_open(SANE_String_Const AName, SANE_Handle* AHandle)
{
    if (std::strcmp(AName, "fake:0") != 0)
        return SANE_STATUS_INVAL;
    *AHandle = &GHandle;
    GCurrent = 0;
    GSent = 0;
    GStarted = false;
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) void sane_close(SANE_Handle) { }

__attribute__((visibility("default"))) const SANE_Option_Descriptor* sane_get_option_descriptor(
    SANE_Handle, SANE_Int AOption)
{
    return AOption == 0 ? &GCount : nullptr;
}

__attribute__((visibility("default"))) SANE_Status sane_control_option(
    SANE_Handle, SANE_Int AOption, SANE_Action AAction, void* AValue, SANE_Int*)
{
    if (AOption != 0 || AAction != SANE_ACTION_GET_VALUE)
        return SANE_STATUS_UNSUPPORTED;
    *static_cast<SANE_Word*>(AValue) = 1;
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) SANE_Status sane_start(SANE_Handle)
{
    if (GStarted) {
        ++GCurrent;
        GSent = 0;
    }
    GStarted = true;
    return GCurrent < GFrames.size() ? SANE_STATUS_GOOD : SANE_STATUS_NO_DOCS;
}

__attribute__((visibility("default"))) SANE_Status sane_get_parameters(
    SANE_Handle, SANE_Parameters* AParameters)
{
    if (GCurrent >= GFrames.size())
        return SANE_STATUS_INVAL;
    *AParameters = GFrames[GCurrent];
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) SANE_Status sane_read(
    SANE_Handle, SANE_Byte* AData, SANE_Int AMaxLength, SANE_Int* ALength)
{
    *ALength = 0;
    if (GCurrent >= GFrames.size())
        return SANE_STATUS_EOF;
    const SANE_Parameters& frame = GFrames[GCurrent];
    const long total = long(frame.bytes_per_line) * (frame.lines < 0 ? -frame.lines : frame.lines);
    if (GSent >= total)
        return SANE_STATUS_EOF;
    const long length = total - GSent < AMaxLength ? total - GSent : AMaxLength;
    std::memset(AData, 0x80, size_t(length));
    GSent += length;
    *ALength = SANE_Int(length);
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) void sane_cancel(SANE_Handle)
{
    GCurrent = GFrames.size();
}

__attribute__((visibility("default"))) SANE_String_Const sane_strstatus(SANE_Status)
{
    return "fake status";
}

} // extern "C"
