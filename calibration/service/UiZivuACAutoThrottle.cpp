// Burst ownership and the engine frame divisors of the channels.

#include "AcThrottlePlan.h"
#include "UiZivuACAutoManager.h"

#include "UiZivuACAuto.h"

#include <QDebug>

namespace {

constexpr int kOtherRunningDivisor = 30;

int plainDivisor(int n) { return n <= 1 ? 7 : (n == 2 ? 10 : 15); }
int ownerDivisor(int n) { return n >= 3 ? 10 : 7; }

} // namespace

AcThrottlePlan planAcThrottle(const QStringList &channelIds, const QSet<QString> &running,
                              const QSet<QString> &requesters, const QString &owner, int activeZudCount)
{
    const int n = qMax(activeZudCount, 1);
    AcThrottlePlan plan;
    if (running.contains(owner) && requesters.contains(owner))
        plan.owner = owner;
    for (const QString &id : channelIds) {
        if (plan.owner.isEmpty() && running.contains(id) && requesters.contains(id))
            plan.owner = id;
    }
    for (const QString &id : channelIds) {
        int divisor = plainDivisor(n);
        if (!plan.owner.isEmpty() && running.contains(id))
            divisor = id == plan.owner ? ownerDivisor(n) : kOtherRunningDivisor;
        plan.divisors.push_back(divisor);
    }
    return plan;
}

void UiZivuACAutoManager::onChannelBurstRequestedChanged(const QString &cameraId, bool requested)
{
    if (cameraId.isEmpty() || !mRunningCams.contains(cameraId))
        return;
    if (requested) {
        mBurstRequesters.insert(cameraId);
        updateAcThrottleProfiles();
    } else {
        clearBurstStateForCamera(cameraId);
    }
}

void UiZivuACAutoManager::clearBurstStateForCamera(const QString &cameraId)
{
    if (cameraId.isEmpty())
        return;
    mBurstRequesters.remove(cameraId);
    if (mBurstOwner == cameraId) {
        qDebug().noquote() << "\x1b[33m[UiZivuACAutoManager] burst owner released: owner=" << cameraId << "\x1b[0m";
        mBurstOwner.clear();
    }
    updateAcThrottleProfiles();
}

void UiZivuACAutoManager::resetAcThrottleForStart(int cameraCount)
{
    mActiveZudCount = cameraCount >= 2 ? cameraCount : 1;
    mBurstRequesters.clear();
    mBurstOwner.clear();
    updateAcThrottleProfiles();
}

void UiZivuACAutoManager::updateAcThrottleProfiles()
{
    mActiveZudCount = qMax(mActiveZudCount, 1);
    QStringList ids;
    for (UiZivuACAuto *channel : mChannels)
        ids << channel->cameraId();
    const AcThrottlePlan plan = planAcThrottle(ids, mRunningCams, mBurstRequesters, mBurstOwner, mActiveZudCount);
    if (!plan.owner.isEmpty() && plan.owner != mBurstOwner)
        qDebug().noquote() << "\x1b[33m[UiZivuACAutoManager] burst owner acquired: owner=" << plan.owner
                           << "activeZudCount=" << mActiveZudCount << "\x1b[0m";
    mBurstOwner = plan.owner;
    for (size_t i = 0; i < mChannels.size(); ++i)
        mChannels[i]->setAcFrameDivisor(plan.divisors[i], mActiveZudCount, mBurstOwner,
                                        mBurstRequesters.contains(ids.at(int(i))));
}
