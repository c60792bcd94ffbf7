#pragma once

// Who owns the engine's frame-rate burst and which divisor each channel
// gets: one frame in 7, 10 or 15 for one, two or three cameras; during a
// burst the owner gets 7 (10 with three cameras) and the other running
// channels 30.

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

struct AcThrottlePlan {
    QString owner;              // empty: no burst
    std::vector<int> divisors;  // per channel, in creation order
};

// channelIds in creation order; the first running requester in that order
// becomes owner when there is none, and an owner keeps ownership while it
// runs and requests.
AcThrottlePlan planAcThrottle(const QStringList &channelIds, const QSet<QString> &running,
                              const QSet<QString> &requesters, const QString &owner, int activeZudCount);
