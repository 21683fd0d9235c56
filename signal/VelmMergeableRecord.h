// VelmMergeableRecord: records built by merging record changes.
//
// A record type R takes part by specialising `MergeableRecord<R>` with a
// `static R mrDefault()`. An `MR<R>` is one change of such a record; changes are merged
// with `mrMerge` and applied to the default record with `mrFinalize`. Where two merged
// changes set the same field, the FIRST argument's setting wins.
#pragma once

#include <functional>
#include <utility>

namespace velm {

template <class R>
struct MergeableRecord;  // static R mrDefault();

// The default record of R.
template <class R>
R mrDefault()
{
    return MergeableRecord<R>::mrDefault();
}

// A change of a record of type R: one function from record to record.
template <class R>
class MR {
public:
    explicit MR(std::function<R(R)> change) : change_(std::move(change)) {}

    R operator()(R record) const { return change_(std::move(record)); }

private:
    std::function<R(R)> change_;
};

// The change that applies f (the same as constructing MR<R> from f).
template <class R, class F>
MR<R> mrMake(F f)
{
    return MR<R>(std::move(f));
}

// The change that applies c2 first and c1 last, so c1's settings win.
template <class R>
MR<R> mrMerge(MR<R> c1, MR<R> c2)
{
    return MR<R>([c1 = std::move(c1), c2 = std::move(c2)](R record) { return c1(c2(std::move(record))); });
}

// The change applied to the default record.
template <class R>
R mrFinalize(const MR<R>& change)
{
    return change(mrDefault<R>());
}

} // namespace velm
