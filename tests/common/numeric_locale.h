// Sets LC_NUMERIC for the lifetime of one test and restores the previous locale afterwards.
#pragma once

#include <clocale>
#include <string>

class TNumericLocale
{
public:
    explicit TNumericLocale(const char *name)
        : FSaved(std::setlocale(LC_NUMERIC, nullptr))
    {
        FActive = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~TNumericLocale() { std::setlocale(LC_NUMERIC, FSaved.c_str()); }
    TNumericLocale(const TNumericLocale &) = delete;
    TNumericLocale &operator=(const TNumericLocale &) = delete;
    bool Active() const { return FActive; }

private:
    std::string FSaved;
    bool FActive = false;
};
