#include "KvIO.h"

#include "VelmDiagnostics.h"

#include <cmath>
#include <utility>

namespace kv {

namespace {

// The change that sets the drive mode to dm and keeps the messages.
velm::MR<SimbotOutput> setDriveMode(DriveMode dm)
{
    return velm::mrMake<SimbotOutput>([dm = std::move(dm)](SimbotOutput so) {
        so.soDM = dm;
        return so;
    });
}

// The messages of earlier and then those of later, one list.
std::vector<std::string> appendMessages(const std::vector<std::string>& earlier, const std::vector<std::string>& later)
{
    std::vector<std::string> all;
    all.reserve(earlier.size() + later.size());
    all.insert(all.end(), earlier.begin(), earlier.end());
    all.insert(all.end(), later.begin(), later.end());
    return all;
}

// The field of alternative Alt that `field` reads, or the stop for another alternative.
template <class Alt, class Field>
double selectField(const DriveMode& dm, Field field, const char* name)
{
    if (const Alt* alt = std::get_if<Alt>(&dm))
        return alt->*field;
    throw velm::Failure(std::string("No match in record selector KvIO.") + name);
}

} // namespace

velm::MR<SimbotOutput> ddBrake() { return setDriveMode(DMBrake{}); }

velm::MR<SimbotOutput> ddVelDiff(Speed left, Speed right) { return setDriveMode(DMDiff{left, right}); }

velm::MR<SimbotOutput> ddVelTR(Speed translational, AngularSpeed rotational)
{
    return setDriveMode(DMTR{translational, rotational});
}

velm::MR<SimbotOutput> tcoPrintMessage(const velm::Event<std::string>& message)
{
    if (!message.occurs())
        return velm::mrMake<SimbotOutput>([](SimbotOutput so) { return so; });
    // The message's payload is passed on unread, as one-element list: an error value in it
    // stops the program only when somebody reads the messages.
    const auto printed = velm::fmap([](const std::string& m) { return std::vector<std::string>{m}; }, message);
    return velm::mrMake<SimbotOutput>([printed](SimbotOutput so) {
        so.soTCO = velm::mergeBy(appendMessages, so.soTCO, printed);
        return so;
    });
}

std::optional<int> rfIndex(int n, Angle b)
{
    if (n <= 0)
        return std::nullopt;
    const double p = b * static_cast<double>(n);
    const double f = p / orvek::twoPi;
    const double k = std::nearbyint(f);
    if (!std::isfinite(k))
        return std::nullopt;
    // k is a whole number of any size; fmod is exact, so this is k floor-mod n without
    // converting a possibly huge k to an integer.
    double r = std::fmod(k, static_cast<double>(n));
    if (r < 0.0)
        r += static_cast<double>(n);
    return static_cast<int>(r);
}

Distance rfRange(const SimbotInput& si, Angle b)
{
    const std::vector<Distance>& ranges = si.siRanges.get();
    if (ranges.empty())
        return orvek::rfOutOfRange;
    const std::optional<int> k = rfIndex(static_cast<int>(ranges.size()), b);
    if (!k)
        return orvek::rfOutOfRange;
    return ranges[static_cast<std::size_t>(*k)];
}

Speed dmdLWV(const DriveMode& dm) { return selectField<DMDiff>(dm, &DMDiff::dmdLWV, "dmdLWV"); }
Speed dmdRWV(const DriveMode& dm) { return selectField<DMDiff>(dm, &DMDiff::dmdRWV, "dmdRWV"); }
Speed dmtrTV(const DriveMode& dm) { return selectField<DMTR>(dm, &DMTR::dmtrTV, "dmtrTV"); }
AngularSpeed dmtrRV(const DriveMode& dm) { return selectField<DMTR>(dm, &DMTR::dmtrRV, "dmtrRV"); }

} // namespace kv
