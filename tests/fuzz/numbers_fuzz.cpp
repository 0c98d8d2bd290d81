// The number-text parsers over any text: floats with either decimal separator, 32-bit integers, the
// numeric fields' rules and the number patterns. A text that parses as an integer is also a valid float
// of the same value, and a finite value written as text parses back close to itself.
#include "fuzz_support.h"
#include "measure/cam_file_text.h"
#include "measure/number_edit_rules.h"
#include "settings/float_text.h"
#include "settings/number_format.h"

#include <cmath>

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data), qsizetype(Size));
    for (const QChar separator : { QLatin1Char('.'), QLatin1Char(',') }) {
        long double value = 0;
        const bool isFloat = TextToFloat(text, value, separator);
        Require(!isFloat || IsValidFloatText(text, separator), "a numeric field takes a text that converts");
        int integer = 0;
        if (TextToInt(text, integer))
            Require(isFloat && value == integer, "an integer text is a float of the same value");
        // Subnormal values keep fewer digits than 18, and the largest ones may round up past the range.
        if (isFloat && std::isnormal(value) && std::fabs(value) < 1e4000L) {
            long double back = 0;
            const QString written = FloatToText(value, 18, separator);
            Require(TextToFloat(written, back, separator), "a written number parses again");
            Require(back == value || std::fabs(back - value) <= std::fabs(value) * 1e-16L,
                "a written number parses back to itself");
        }
        FormatFloat(text, isFloat ? value : 1234.5678L, separator, QStringLiteral(" "));
    }
    double cam = 0;
    CamTextToFloat(text, cam);
    TNumberEditRules real(TNumberKind::Real);
    TNumberEditRules whole(TNumberKind::Integer);
    for (TNumberEditRules *rules : { &real, &whole }) {
        rules->SetFormatString(text.left(32));
        rules->SetValidate(true);
        rules->SetMinValue(-1000);
        rules->SetMaxValue(1000);
        rules->IsValidText(text);
        rules->Rewritten(text);
        rules->Paste(TEditState { QStringLiteral("12"), 1, 0 }, text);
    }
    return 0;
}
