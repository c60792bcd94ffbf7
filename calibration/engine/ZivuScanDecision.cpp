#include "ZivuScanDecision.h"

#include <algorithm>
#include <cmath>

#include "ZivuScanGeometry.h"

namespace zivu {

namespace {

bool nearPosition(double lonA, double latA, double lonB, double latB)
{
    return nearAngle(lonA, lonB) && nearAngle(latA, latB);
}

double eqrArea(const EqrObj &o)
{
    return (o.lonMax - o.lonMin) * (o.latMax - o.latMin);
}

bool nearDone(const ZivuScanAngles &angles, double lon, double lat)
{
    return std::any_of(angles.done.begin(), angles.done.end(), [&](const ZivuScanAngles::Done &d) {
        return nearPosition(lon, lat, d.eqrLonCx, d.eqrLatCy);
    });
}

bool nearAny(const std::vector<std::pair<float, float>> &list, double lon, double lat)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::pair<float, float> &a) { return nearPosition(lon, lat, a.first, a.second); });
}

}  // namespace

ScanDecision decideScanTarget(const EqrObj &o, const std::vector<EqrObj> &objs, const std::vector<DetRes> &dets,
                              const ZivuScanAngles &angles, float zoomPhase)
{
    ScanDecision d;
    for (int i = 0; i < int(dets.size()); ++i) {
        const DetRes &b = dets[i];
        if (isQrTarget(b.type, b.score) && b.seq == o.seq && b.lonMin == o.lonMin && b.latMin == o.latMin &&
            (d.match < 0 || b.score > dets[d.match].score))
            d.match = i;
    }
    if (d.match >= 0) {
        d.detW = std::abs(dets[d.match].x2 - dets[d.match].x1);
        d.detH = std::abs(dets[d.match].y2 - dets[d.match].y1);
    }
    const bool small = zoomPhase < 2.0f && d.match >= 0 && (d.detW < 40 || d.detH < 40);

    const ZivuScanAngles::Done *doneNear = nullptr;
    for (const ZivuScanAngles::Done &done : angles.done) {
        if (nearPosition(o.lonCx, o.latCy, done.eqrLonCx, done.eqrLatCy)) {
            doneNear = &done;
            break;
        }
    }

    if (zoomPhase >= 2.0f && nearAny(angles.pending, o.lonCx, o.latCy))
        d.row = ScanRow::PendingEntry;
    else if (nearAny(angles.skip, o.lonCx, o.latCy))
        d.row = ScanRow::SkipListed;
    else if (doneNear && doneNear->twoFace)
        d.row = ScanRow::TwoFaceDone;
    else if (doneNear && small)
        d.row = ScanRow::SmallAtDone;
    else if (doneNear) {
        for (const EqrObj &q : objs) {
            if (!isQrTarget(q.type, q.score) || !nearPosition(o.lonCx, o.latCy, q.lonCx, q.latCy))
                continue;
            ++d.coLocatedNear;
            if (nearDone(angles, q.lonCx, q.latCy))
                ++d.coLocatedDoneNear;
        }
        d.row = ScanRow::Done;
        if (eqrArea(o) != 0) {
            // The first clearly bigger neighbour decides.
            for (const EqrObj &q : objs) {
                if (&q == &o || !isQrTarget(q.type, q.score) || !nearPosition(o.lonCx, o.latCy, q.lonCx, q.latCy) ||
                    std::fabs(eqrArea(q)) <= 2 * std::fabs(eqrArea(o)))
                    continue;
                if (d.coLocatedDoneNear < d.coLocatedNear)
                    d.row = ScanRow::SmallBesideBig;
                break;
            }
        }
    } else if (small) {
        d.row = ScanRow::Small;
    }
    return d;
}

PtzTarget targetFromObject(const EqrObj &o, double fE, int zcE)
{
    const double zNeed = zoomFor240(o.lonW, o.latH);
    return {float(o.lonCx), float(o.latCy), zNeed > 0 ? int(std::ceil(std::max(zNeed, fE) * 10)) : zcE};
}

PtzTarget targetFromBox(const DetRes &box, int p0, int t0, double fD, int zcD)
{
    const double hfov = kHfov / fD;
    const double vfov = kVfov / fD;
    const int w = std::abs(box.x2 - box.x1);
    const int h = std::abs(box.y2 - box.y1);
    const double widthDeg = (w > 1 ? w / kFrameW : 1 / kFrameW) * hfov;
    const double heightDeg = (h > 1 ? h / kFrameH : 1 / kFrameH) * vfov;
    const double zNeed = zoomFor240(widthDeg, heightDeg);
    return {float(p0 + ((box.x1 + box.x2) / 2.0 - 960) / kFrameW * hfov),
            float(t0 + ((box.y1 + box.y2) / 2.0 - 540) / -kFrameH * vfov),
            zNeed > 0 ? int(std::ceil(std::max(zNeed, fD) * 10)) : zcD};
}

}  // namespace zivu
