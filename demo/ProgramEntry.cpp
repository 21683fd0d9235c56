// The program entry: a soccer match between the two demonstration teams, in a window,
// until the window is closed. A stop of the program, of any exception type, is reported on
// standard error and ends it with status 1.
#include "KvAnimate.h"
#include "Main.h"
#include "OrvekValtimor.h"

int main()
{
    return kv::runReportingStops([] { kv::playSoccer(demo::team1(), demo::team2()); });
}
