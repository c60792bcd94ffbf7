// Talker positions to camera targets, for one camera and for two.
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "PTZLink.h"
#include "TrackingCameraPort.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kResetAfterMs = 30000;
constexpr int kGroupMoveTolerance = 50;
constexpr int kHistoryLimit = 11;

using Point = PTZLink::Point;

double radians(double degrees) { return degrees * kPi / 180.0; }

// An angle from atan2 in degrees, in single precision as the cameras expect.
float degreesOf(double angle) {
  return static_cast<float>(static_cast<double>(static_cast<float>(angle)) * 180.0 / kPi);
}

double planeLength(int x, int y) { return std::sqrt(double(x) * x + double(y) * y); }

bool withinEach(const Point &a, const Point &b, int tx, int ty, int tz) {
  return std::abs(a.x - b.x) <= tx && std::abs(a.y - b.y) <= ty && std::abs(a.z - b.z) <= tz;
}

bool movedBeyond(const Point &a, const Point &b, const int threshold[3]) {
  return std::abs(a.x - b.x) > threshold[0] || std::abs(a.y - b.y) > threshold[1] ||
         std::abs(a.z - b.z) > threshold[2];
}

QString text(const Point &p) { return QStringLiteral("%1 , %2 , %3").arg(p.x).arg(p.y).arg(p.z); }

float clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// Pan of a bearing a (degrees, 0..360) after the camera's own alignment.
float panOfBearing(float q) { return q > 270 ? 450 - q : 90 - q; }

} // namespace

void PTZLink::setCameraPort(TrackingCameraPort *port) {
  mCameraPort = port;
  ++mReportGeneration;
  mPendingReports.clear();
  mReportRunning = false;
}

void PTZLink::ask(Question question, const QString &camera, std::function<void(int)> next) {
  if (!mCameraPort) {
    next(0);
    return;
  }
  const QPointer<PTZLink> self(this);
  auto answer = [self, generation = mReportGeneration, next = std::move(next)](int value) {
    if (self && self->mReportGeneration == generation)
      next(value);
  };
  switch (question) {
  case Question::TrackingLevel:
    mCameraPort->askTrackingLevel(camera, std::move(answer));
    break;
  case Question::FramingState:
    mCameraPort->askFramingState(camera, std::move(answer));
    break;
  case Question::VideoUsed:
    mCameraPort->askVideoUsed(camera, [answer = std::move(answer)](bool used) { answer(used ? 1 : 0); });
    break;
  }
}

// A report waits while an earlier one waits for its cameras: the engine's
// state moves report by report, as the reports came. A talker report that
// has not had its turn is stale once a newer one comes: only the newest
// waits, so a camera slow to answer never falls behind the talk.
void PTZLink::takeReport(std::function<void()> report, bool talker) {
  if (!mReportRunning) {
    mReportRunning = true;
    report();
    return;
  }
  if (talker)
    mPendingReports.erase(std::remove_if(mPendingReports.begin(), mPendingReports.end(),
                                         [](const PendingReport &r) { return r.talker; }),
                          mPendingReports.end());
  mPendingReports << PendingReport{std::move(report), talker};
}

void PTZLink::endReport() {
  mReportRunning = false;
  if (mPendingReports.isEmpty())
    return;
  mReportRunning = true;
  mPendingReports.takeFirst().take();
}

PTZLink::Point PTZLink::toCameraFrame(const Link &link, int x, int y, int z, int unit) const {
  const Point mics[4] = {{link.Mic1X, link.Mic1Y, link.Mic1Z},
                         {link.Mic2X, link.Mic2Y, link.Mic2Z},
                         {link.Mic3X, link.Mic3Y, link.Mic3Z},
                         {link.Mic4X, link.Mic4Y, link.Mic4Z}};
  auto micAt = [&mics](int n) { return n >= 1 && n <= 4 ? mics[n - 1] : Point{}; };
  const Point r = micAt(link.MainRefMic);
  const Point u = micAt(unit);
  const double theta = radians(link.MicDirection * 90.0);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  Point o = r;
  if (link.MainRefMic != unit)
    o = {static_cast<int>(r.x + u.x * c - u.y * s), static_cast<int>(r.y + u.x * s + u.y * c), r.z - u.z};
  return {static_cast<int>(o.x + x * c - y * s), static_cast<int>(o.y + x * s + y * c), o.z - z};
}

void PTZLink::beginTalkerEvent(const Link &link, int x, int y, int z, int unit) {
  qDebug() << "ReturnToPreset0Time : " << link.ReturnToPreset0Time * 1000;
  if (link.ReturnToPreset0Time > 0)
    mZivuGoPreset0Timer.start(link.ReturnToPreset0Time * 1000);
  emit updateAudioXYZ(unit - 1, x, y, z);
}

// Thresholds and person pixels of a tracking level; the pixels are returned.
int PTZLink::applyTrackingLevel(int level) {
  static const int pixels[4] = {600, 750, 600, 450};
  if (level < 0 || level > 3)
    return 0;
  const int t = level == 3 ? 90 : 60;
  setDiffTalkerThreshold(t, t, t);
  qDebug() << "DiffTalkerThreshold : (" << t << t << t << ")";
  return pixels[level];
}

bool PTZLink::isSmallMove(const Point &p, bool inclusive) const {
  const int *t = mDiffTalkerThreshold;
  if (inclusive)
    return withinEach(p, mLastTalker, t[0], t[1], t[2]);
  return std::abs(p.x - mLastTalker.x) < t[0] && std::abs(p.y - mLastTalker.y) < t[1] &&
         std::abs(p.z - mLastTalker.z) < t[2];
}

void PTZLink::acceptSingleTalker(int linkIndex, int channel, const Point &p, qint64 time) {
  if (linkIndex < static_cast<int>(mVoiceStartTimes.size()) && channel >= 1 && channel <= 8)
    mVoiceStartTimes[static_cast<size_t>(linkIndex)][static_cast<size_t>(channel - 1)] = time;
  mLastTalker = p;
  mResetGoPTZTimer.start(kResetAfterMs);
}

// The voice history of group view (E1, E2).
void PTZLink::appendVoice(const Point &p, const QString &camera, qint64 time) {
  const int low32 = static_cast<int>(static_cast<quint32>(time));
  if (mGroupVoices.isEmpty()) {
    mGroupVoices << VoiceRecord{time, 0, p.x, p.y, p.z, camera};
  } else {
    qDebug() << "(" << text(p) << "), Last (" << text(mLastTalker) << ") StopTime : " << mVoiceStopTime;
    const bool stopRecent = mVoiceStopTime == 0 || time - mVoiceStopTime <= 1999;
    if (isSmallMove(p, false) && stopRecent) {
      VoiceRecord &last = mGroupVoices.last();
      last.Duration = static_cast<int>(static_cast<quint32>(last.Duration) +
                                       static_cast<quint32>(low32) - static_cast<quint32>(mLastVoiceEventTime));
      qDebug() << "The Same Position : (" << last.x << last.y << last.z << ") VoiceStart : " << last.VoiceStart
               << " Duration : " << last.Duration;
    } else {
      const auto existing = std::find_if(mGroupVoices.cbegin(), mGroupVoices.cend(), [&p](const VoiceRecord &r) {
        return std::abs(r.x - p.x) <= 9 && std::abs(r.y - p.y) <= 9 && std::abs(r.z - p.z) <= 9;
      });
      if (existing != mGroupVoices.cend()) {
        const VoiceRecord found = *existing;
        mGroupVoices << VoiceRecord{time, 0, found.x, found.y, found.z, found.camera};
        qDebug() << "The Existed Position : (" << found.x << found.y << found.z << ")";
      } else {
        mGroupVoices << VoiceRecord{time, 0, p.x, p.y, p.z, camera};
        qDebug() << "The New Position : (" << text(p) << ")";
      }
    }
    mVoiceStopTime = 0;
  }
  mLastVoiceEventTime = low32;
  for (int i = 0; i < mGroupVoices.size(); ++i) {
    const VoiceRecord &r = mGroupVoices.at(i);
    qDebug() << "GroupVoices " << i << " : (" << r.x << r.y << r.z << ") VoiceStart : " << r.VoiceStart
             << " Duration : " << r.Duration << " GoPTZCameraSN : " << r.camera;
  }
}

void PTZLink::askTalkerCamera(const QString &camera, const Point &p, StepDone done, TalkerAnswers then) {
  ask(Question::TrackingLevel, camera, [=](int level) {
    const int personPixels = applyTrackingLevel(level);
    if (isSmallMove(p, true)) {
      qDebug() << "Just A Little Bit Differet Postion Ignore!!!!!";
      mResetGoPTZTimer.start(kResetAfterMs);
      done(false);
      return;
    }
    ask(Question::VideoUsed, camera, [=](int used) {
      ask(Question::FramingState, camera, [=](int framing) { then(personPixels, used != 0, framing); });
    });
  });
}

void PTZLink::singleTalker(int linkIndex, const Link &link, const Point &p, int channel, qint64 time,
                           StepDone done) {
  askTalkerCamera(link.SelectedCamera, p, done, [=](int personPixels, bool video, int framing) {
    if (!video || framing == 1) {
      qDebug() << "bIsVideoUsed : " << video << "  iPTZFraming : " << framing;
      if (!video)
        qDebug() << "TriggerGoPTZ Stop because of Video Closed.";
      if (framing == 1)
        qDebug() << "TriggerGoPTZ Stop because of Framing.";
      emit updatePTZNotify(0, 0, 0);
      done(false);
      return;
    }
    acceptSingleTalker(linkIndex, channel, p, time);
    computeTarget(link, p, 50.0, personPixels, 0, false);
    done(true);
  });
}

// The group of the newest records that E3 chose: geometry of E4.
void PTZLink::groupGeometry(int first, bool shortVoices, Point &target, float &peopleDistance,
                            int &personPixels, float &planeDistance) const {
  // Widest pair, starting from the oldest record paired with itself.
  VoiceRecord a = mGroupVoices.first();
  VoiceRecord b = a;
  float best = 0;
  for (int i = mGroupVoices.size() - 1; i >= first; --i) {
    for (int j = mGroupVoices.size() - 1; j >= first; --j) {
      const VoiceRecord &ri = mGroupVoices.at(i);
      const VoiceRecord &rj = mGroupVoices.at(j);
      const double lengths = planeLength(ri.x, ri.y) * planeLength(rj.x, rj.y);
      if (i == j || lengths == 0.0) // a voice at the origin has no bearing
        continue;
      const float cosine = clamp(static_cast<float>((double(ri.x) * rj.x + double(ri.y) * rj.y) / lengths), -1, 1);
      const float angle = std::acos(cosine);
      if (angle > best) {
        best = angle;
        a = ri;
        b = rj;
      }
    }
  }
  const bool aFarther = planeLength(a.x, a.y) > planeLength(b.x, b.y);
  const VoiceRecord &far = aFarther ? a : b;
  const VoiceRecord &near = aFarther ? b : a;
  const double beta = radians(degreesOf(std::atan2(double(far.y), double(far.x))));
  const double nearLength = planeLength(near.x, near.y);
  const Point onBearing{static_cast<int>(nearLength * std::cos(beta)), static_cast<int>(nearLength * std::sin(beta)), 0};
  const Point middle{(near.x + onBearing.x) / 2, (near.y + onBearing.y) / 2, 0};
  const float width = static_cast<float>(planeLength(onBearing.x - near.x, onBearing.y - near.y));
  target = {middle.x, middle.y, (a.z + b.z) / 2};
  if (shortVoices && (a.x != b.x || a.y != b.y)) {
    planeDistance = pointToLineDistance(onBearing.x, onBearing.y, near.x, near.y, far.x, far.y);
    // The talkers' line met by the bearing of their middle; without a
    // meeting point (vertical or parallel lines) the middle itself.
    float ix = 0, iy = 0;
    if (middle.x != 0 &&
        lineIntersection(a.x, a.y, b.x, b.y, 0, 0, middle.x, middle.y, ix, iy) && std::isfinite(ix) &&
        std::isfinite(iy)) {
      target.x = static_cast<int>(ix);
      target.y = static_cast<int>(iy);
      qDebug() << "Intersection : (" << target.x << " , " << target.y << ")";
    }
  }
  personPixels = width < 50 ? 600 : 1200;
  peopleDistance = std::max(50.0f, width);
}

void PTZLink::groupView(const Link &link, const Point &p, qint64 time, StepDone done) {
  appendVoice(p, QString(), time);
  const int n = mGroupVoices.size();
  const VoiceRecord &newest = mGroupVoices.last();
  Point target{newest.x, newest.y, newest.z};
  float peopleDistance = 50;
  int personPixels = 600;
  float planeDistance = 0;
  if (n > 1) {
    const VoiceRecord &previous = mGroupVoices.at(n - 2);
    auto gapAfter = [this](int older) {
      const VoiceRecord &o = mGroupVoices.at(older);
      return mGroupVoices.at(older + 1).VoiceStart - (o.VoiceStart + o.Duration);
    };
    if (previous.Duration >= 5000 && previous.Duration <= 10000) {
      const qint64 gap = gapAfter(n - 2);
      qDebug() << "From Last Voice : " << gap;
      if (gap < 7000) {
        int count = 1;
        for (int older = n - 3; older >= 0; --older) {
          const qint64 pairGap = gapAfter(older);
          qDebug() << "From Last Voice : " << pairGap;
          const int d = mGroupVoices.at(older).Duration;
          if (d < 5000 || d > 10000 || pairGap >= 7000)
            break;
          ++count;
        }
        if (count >= 3)
          groupGeometry(n - count - 1, false, target, peopleDistance, personPixels, planeDistance);
      }
    } else if (previous.Duration <= 4999 && newest.Duration <= 5000) {
      int count = 1;
      for (int older = n - 3; older >= 0 && mGroupVoices.at(older).Duration <= 4999; --older)
        ++count;
      groupGeometry(n - count - 1, true, target, peopleDistance, personPixels, planeDistance);
    }
  }
  if (movedBeyond(p, mLastTalker, mDiffTalkerThreshold))
    mLastTalker = p;
  qDebug() << "Group Target Coordinate : (" << text(target) << ") PeopleDistance : " << peopleDistance
           << " , PersonPixels : " << personPixels;
  qDebug() << "Group Target Last Coordinate : (" << text(mGroupTargetLast)
           << ") PeopleDistance : " << mLastPeopleDistance << " , PersonPixels : " << mLastPersonPixels;
  if (mGroupVoices.size() >= kHistoryLimit)
    mGroupVoices.removeFirst();
  mResetGoPTZTimer.start(kResetAfterMs);
  if (withinEach(target, mGroupTargetLast, kGroupMoveTolerance, kGroupMoveTolerance, kGroupMoveTolerance) &&
      std::fabs(peopleDistance - float(mLastPeopleDistance)) <= float(mPeopleDistanceTolerance) &&
      std::abs(personPixels - mLastPersonPixels) <= mPersonPixelsTolerance) {
    qDebug() << "Just A Little Bit Differet Postion Ignore!!!!!";
    done(false);
    return;
  }
  ask(Question::FramingState, link.SelectedCamera, [=](int framing) {
    if (framing == 1) {
      qDebug() << "TriggerGoPTZ is Framing";
      emit updatePTZNotify(0, 0, 0);
      done(false);
      return;
    }
    mGroupTargetLast = target;
    mLastPeopleDistance = static_cast<int>(peopleDistance);
    mLastPersonPixels = personPixels;
    computeTarget(link, target, peopleDistance, personPixels, planeDistance, true);
    done(true);
  });
}

void PTZLink::computeTarget(const Link &link, const Point &t, double peopleDistance, int personPixels,
                            float planeDistance, bool groupHeightLimit) {
  qDebug() << "TargetPosition (" << text(t) << ")";
  float a = degreesOf(std::atan2(double(t.y), double(t.x)));
  if (a < 0)
    a += 360;
  float q = a - static_cast<float>(link.PanAlign);
  if (q >= 360)
    q -= 360;
  float pan = panOfBearing(q);
  float tilt = degreesOf(std::atan2(double(t.z), planeLength(t.x, t.y)));
  if (link.CameraSetting == 1) {
    pan = -pan;
    tilt = -tilt;
  }
  const double distance = 10.0 * std::sqrt(double(t.x) * t.x + double(t.y) * t.y + double(t.z) * t.z);
  float zoom = static_cast<float>((personPixels * 0.0029) * (distance / peopleDistance) / 3.9);
  if (groupHeightLimit && planeDistance != 0) {
    const double height = planeDistance * std::cos(radians(tilt + 90.0f));
    const double limit = (distance / height) * 2.088 / 3.9;
    qDebug() << "PeopleDistanceOnPlaneXY : " << planeDistance << "  PeopleDistanceHeight : " << height;
    qDebug() << "ZoomTargetHeight : " << limit << "  ZoomTarget : " << zoom;
    if (zoom > limit)
      zoom = static_cast<float>(limit);
  }
  mTargetPan = clamp(pan, -169, 169);
  mTargetTilt = clamp(tilt, -29, 90);
  mTargetZoom = std::isfinite(zoom) ? clamp(zoom, 10, 120) : 10;
  qDebug() << "TargetPosition Pan : " << mTargetPan << " Tilt : " << mTargetTilt << "Zoom : " << mTargetZoom;
}

void PTZLink::onTriggerGoPTZ(QString ip, int x, int y, int z, int channel, int unit) {
  auto report = std::make_shared<TalkerReport>();
  *report = {ip, x, y, z, unit, now(),
             [this, channel](int linkIndex, const Link &link, const Point &p, qint64 time, StepDone done) {
               singleTalker(linkIndex, link, p, channel, time, std::move(done));
             },
             [this](const Link &link, const Point &p, qint64 time, StepDone done) {
               groupView(link, p, time, std::move(done));
             }};
  takeReport([this, report] { talkerLinksFrom(report, 0); }, true);
}

// The USB links of the microphone at ip from `first` on, each with the
// talker position in its camera's frame: a single talker or a group step per
// link, until a step says the event is over.
void PTZLink::talkerLinksFrom(const std::shared_ptr<TalkerReport> &report, int first) {
  const TalkerReport &r = *report;
  if (mCameraCalibrating == QLatin1String("true") || (r.x == 0 && r.y == 0 && r.z == 0)) {
    endReport();
    return;
  }
  for (int i = first; i < mLinks.size(); ++i) {
    const Link link = mLinks.at(i);
    if (link.MicrophoneIP != r.ip || link.LinkEnable != 1 || link.LinkType != QLatin1String("USB"))
      continue;
    const Point p = toCameraFrame(link, r.x, r.y, r.z, r.unit);
    beginTalkerEvent(link, r.x, r.y, r.z, r.unit);
    const StepDone next = [this, report, i](bool goOn) {
      if (goOn)
        talkerLinksFrom(report, i + 1);
      else
        endReport();
    };
    if (link.GroupView != 1) {
      qDebug() << "TALKER_POSITIONS Coordinate before transform: (" << r.x << r.y << r.z << ")";
      qDebug() << "TALKER_POSITIONS Coordinate : (" << text(p) << ")";
      qDebug() << "TALKER_POSITIONS Last Coordinate : (" << text(mLastTalker) << ")";
      r.single(i, link, p, r.time, next);
    } else {
      r.group(link, p, r.time, next);
    }
    return;
  }
  endReport();
}

// ---- two cameras

void PTZLink::singleTalkerTwoCameras(int linkIndex, const Point &p, int channel, int cameraChoice, qint64 time,
                                     const Link &link, StepDone done) {
  mGoPTZCameraSN = cameraChoice == 0 ? link.SelectedCamera : mSecondCameraSN;
  // Only the speaking camera's framing stops the move here; its video use
  // is told with it.
  askTalkerCamera(mGoPTZCameraSN, p, done, [=](int personPixels, bool video, int framing) {
    if (framing != 1) {
      aimTalkerTwoCameras(linkIndex, p, channel, cameraChoice, time, link, personPixels);
      done(true);
      return;
    }
    qDebug() << "bIsVideoUsed : " << video << "  iPTZFraming : " << 1;
    if (!video)
      qDebug() << "TriggerGoPTZ Stop because of Video Closed.";
    qDebug() << "TriggerGoPTZ Stop because of Framing.";
    emit updatePTZNotify(0, 0, 0);
    done(false);
  });
}

void PTZLink::aimTalkerTwoCameras(int linkIndex, const Point &p, int channel, int cameraChoice, qint64 time,
                                  const Link &link, int personPixels) {
  acceptSingleTalker(linkIndex, channel, p, time);
  const Point second{p.x - mSecondCamera.x, p.y - mSecondCamera.y, p.z - mSecondCamera.z};
  qDebug() << "GoPTZCamera!!!!!   " << cameraChoice << " SN " << mGoPTZCameraSN;
  const int index = cameraChoice != 0 ? 1 : 0;
  const Point &target = cameraChoice != 0 ? second : p;
  mCameraTargetChanged = movedBeyond(target, mCameraTargetLast[index], mDiffTalkerThreshold);
  if (mCameraTargetChanged)
    mCameraTargetLast[index] = target;
  aimBothCameras(link, p, second, personPixels);
}

void PTZLink::groupViewTwoCameras(const Link &link, const Point &p, qint64 time, StepDone done) {
  const Point fromSecond{p.x - mSecondCamera.x, p.y - mSecondCamera.y, p.z - mSecondCamera.z};
  // The camera farther from the talker along x shows the talker.
  const bool first = std::abs(p.x) > std::abs(p.x - mSecondCamera.x);
  const Point voice = first ? p : fromSecond;
  mGoPTZCameraSN = first ? link.SelectedCamera : mSecondCameraSN;
  appendVoice(voice, mGoPTZCameraSN, time);
  const QString camera = mGoPTZCameraSN;
  // The level is asked twice, as it always was: once for the log, once to apply.
  ask(Question::TrackingLevel, camera, [=](int logged) {
    qDebug() << "iFramingSize : " << logged;
    ask(Question::TrackingLevel, camera, [=](int level) {
      groupTwoCamerasTargets(link, voice, applyTrackingLevel(level), std::move(done));
    });
  });
}

void PTZLink::groupTwoCamerasTargets(const Link &link, const Point &voice, int personPixels, StepDone done) {
  if (movedBeyond(voice, mLastTalker, mDiffTalkerThreshold))
    mLastTalker = voice;
  if (mGroupVoices.size() >= kHistoryLimit)
    mGroupVoices.removeFirst();
  mResetGoPTZTimer.start(kResetAfterMs);

  auto newestOf = [this](const QString &camera) {
    for (int i = mGroupVoices.size() - 1; i >= 0; --i)
      if (mGroupVoices.at(i).camera == camera)
        return Point{mGroupVoices.at(i).x, mGroupVoices.at(i).y, mGroupVoices.at(i).z};
    return Point{};
  };
  const Point firstTarget = newestOf(link.SelectedCamera);
  const Point secondTarget = newestOf(mSecondCameraSN);

  // Speaking runs from the newest: two short runs in a row show both cameras.
  QList<qint64> runs;
  QString runCamera;
  for (int i = mGroupVoices.size() - 1; i >= 0; --i) {
    const VoiceRecord &r = mGroupVoices.at(i);
    if (runs.isEmpty() || r.camera != runCamera)
      runs << 0;
    runs.last() += r.Duration;
    runCamera = r.camera;
  }
  int shortRuns = 0;
  for (int i = 0; i < runs.size(); ++i) {
    qDebug() << "GroupSpeakingTime " << i << " : " << runs.at(i);
    if (runs.at(i) > 5000)
      break;
    ++shortRuns;
  }
  const int mode = shortRuns >= 2 ? 2 : 1;
  qDebug() << "FirstCameraTarget : (" << text(firstTarget) << ") PeopleDistance : " << 50
           << " , PersonPixels : " << personPixels;
  qDebug() << "SecondCameraTarget : (" << text(secondTarget) << ")";
  qDebug() << "GoPTZCameraSN : " << mGoPTZCameraSN << " , LastGoPTZCameraSN : " << mLastGoPTZCameraSN;

  const int m = kGroupMoveTolerance;
  if (withinEach(firstTarget, mCameraTargetLast[0], m, m, m) &&
      withinEach(secondTarget, mCameraTargetLast[1], m, m, m) &&
      std::abs(50 - mLastPeopleDistance) <= mPeopleDistanceTolerance &&
      std::abs(personPixels - mLastPersonPixels) <= mPersonPixelsTolerance && mode == mZAV2Mode) {
    qDebug() << "Just A Little Bit Differet Postion Ignore!!!!!";
    done(false);
    return;
  }
  mZAV2Mode = mode;
  ask(Question::FramingState, link.SelectedCamera, [=](int framing) {
    if (framing == 1) {
      qDebug() << "TriggerGoPTZ is Framing";
      emit updatePTZNotify(0, 0, 0);
      done(false);
      return;
    }
    mCameraTargetChanged = movedBeyond(firstTarget, mCameraTargetLast[0], mDiffTalkerThreshold) ||
                           movedBeyond(secondTarget, mCameraTargetLast[1], mDiffTalkerThreshold);
    mCameraTargetLast[0] = firstTarget;
    mCameraTargetLast[1] = secondTarget;
    mLastPeopleDistance = 50;
    mLastPersonPixels = personPixels;
    aimBothCameras(link, firstTarget, secondTarget, personPixels);
    done(true);
  });
}

void PTZLink::aimBothCameras(const Link &link, const Point &first, const Point &second, int personPixels) {
  qDebug() << "FirstCameraTarget (" << text(first) << ")";
  qDebug() << "SecondCameraTarget (" << text(second) << ")";
  computeTarget(link, first, 50.0, personPixels, 0, false);
  computeSecondTarget(link, second, personPixels);
}

void PTZLink::computeSecondTarget(const Link &link, const Point &s, int personPixels) {
  const double rho = radians(mSecondCameraRotation);
  const double xr = s.x * std::cos(rho) - s.y * std::sin(rho);
  const double yr = s.x * std::sin(rho) + s.y * std::cos(rho);
  const int xt = static_cast<int>(xr);
  const int yt = static_cast<int>(yr);
  const float bearing = std::atan2(static_cast<float>(yt), static_cast<float>(xt));
  qDebug() << "Second Camera Target Pan : " << bearing << "  (" << xt << " , " << yt << ")  "
           << mSecondCameraRotation;
  float a = degreesOf(bearing);
  if (a < 0)
    a += 360;
  if (a >= 360)
    a -= 360;
  float pan = panOfBearing(a);
  float tilt = degreesOf(std::atan2(double(s.z), planeLength(s.x, s.y)));
  if (link.CameraSetting == 1) {
    pan = -pan;
    tilt = -tilt;
  }
  const double length = std::sqrt(double(s.x) * s.x + double(s.y) * s.y + double(s.z) * s.z);
  const float zoom = static_cast<float>((10.0 * length / 50.0) * (personPixels * 0.0029) / 3.9);
  mTargetPan2 = clamp(pan, -169, 169);
  mTargetTilt2 = clamp(tilt, -29, 90);
  mTargetZoom2 = clamp(zoom, 10, 120);
}

void PTZLink::onTriggerGoPTZMultiCamera(QString ip, int x, int y, int z, int channel, int unit,
                                        int cameraChoice) {
  auto report = std::make_shared<TalkerReport>();
  *report = {ip, x, y, z, unit, now(),
             [this, channel, cameraChoice](int linkIndex, const Link &link, const Point &p, qint64 time,
                                           StepDone done) {
               singleTalkerTwoCameras(linkIndex, p, channel, cameraChoice, time, link, std::move(done));
             },
             [this](const Link &link, const Point &p, qint64 time, StepDone done) {
               groupViewTwoCameras(link, p, time, std::move(done));
             }};
  takeReport([this, report] { talkerLinksFrom(report, 0); }, true);
}
