// Audio: device properties per scope, a recording into a real ".m4a" file with
// its levels, and playback.
#include "simfixture.h"

#include <QSignalSpy>

namespace vuridev::test {
namespace {

class AudioTest : public SimFixture {
protected:
    AudioDeviceId byUidPart(const QString &part)
    {
        for (AudioDeviceId id : sim->audio().devices().value_or(std::vector<AudioDeviceId>{})) {
            if (sim->audio().uid(id).value_or(QString()).contains(part))
                return id;
        }
        return kNoAudioDevice;
    }
};

TEST_F(AudioTest, DevicesDefaultsVolumeAndMute)
{
    AudioSystem &audio = sim->audio();
    EXPECT_EQ(audio.uid(audio.defaultDevice(AudioScope::Output)), QString("BuiltInSpeakerDevice"));
    EXPECT_EQ(audio.uid(audio.defaultDevice(AudioScope::Input)), QString("BuiltInMicrophoneDevice"));
    EXPECT_TRUE(audio.isBuiltIn(audio.defaultDevice(AudioScope::Output)));

    // A device's UID holds its serial number and its USB location.
    const AudioDeviceId speaker = byUidPart("2311020002");
    ASSERT_NE(speaker, kNoAudioDevice);
    EXPECT_TRUE(audio.uid(speaker)->contains("14300000"));
    EXPECT_EQ(audio.bufferCount(speaker, AudioScope::Output), 1);
    const AudioDeviceId camera = byUidPart("2311010001");
    EXPECT_EQ(audio.bufferCount(camera, AudioScope::Output), 0);  // a microphone only
    EXPECT_FALSE(audio.hasVolume(camera, AudioScope::Output, 0));

    EXPECT_FLOAT_EQ(*audio.volume(speaker, AudioScope::Output, 0), 0.5f);
    EXPECT_TRUE(audio.setVolume(speaker, AudioScope::Output, 0.25f));
    EXPECT_FLOAT_EQ(*audio.volume(speaker, AudioScope::Output, 0), 0.25f);
    EXPECT_FALSE(audio.setVolume(speaker, AudioScope::Output, 1.5f));
    EXPECT_FALSE(audio.hasVolume(speaker, AudioScope::Output, 1));  // main element only
    EXPECT_TRUE(audio.setMute(speaker, AudioScope::Input, 1));
    EXPECT_EQ(audio.mute(speaker, AudioScope::Input), 1u);
    EXPECT_EQ(audio.mute(speaker, AudioScope::Output), 0u);
    EXPECT_FALSE(audio.setMute(speaker, AudioScope::Input, 2));

    EXPECT_FALSE(audio.uid(kNoAudioDevice));
    EXPECT_FALSE(audio.volume(12345, AudioScope::Output, 0));

    // A device that goes takes its audio with it.
    ASSERT_TRUE(sim->unplug("speakerphone"));
    EXPECT_EQ(byUidPart("2311020002"), kNoAudioDevice);
}

TEST_F(AudioTest, RecordingWritesAnM4aFileAndMeasuresTheLevel)
{
    const QString uid = sim->audio().uid(byUidPart("2311020002")).value();
    auto recorder = sim->audioCapture().createRecorder();
    QSignalSpy started(recorder.get(), &AudioRecorder::started);
    QSignalSpy finished(recorder.get(), &AudioRecorder::finished);
    const QString file = dir.filePath("20261213080000.m4a");

    EXPECT_FALSE(recorder->start("no such microphone", file));
    ASSERT_TRUE(recorder->start(uid, file));
    EXPECT_FALSE(recorder->start(uid, file));  // one recording at a time
    ASSERT_TRUE(waitFor([&] { return !recorder->channelPowerDb().empty(); }, 30000));
    const std::vector<float> levels = recorder->channelPowerDb();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0], -12.0f, 0.2f);  // the speakerphone's "levelDb"
    EXPECT_EQ(started.count(), 1);

    waitFor([] { return false; }, 300);
    recorder->stop();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toString(), file);
    EXPECT_EQ(finished[0][1].toString(), QString());
    EXPECT_TRUE(recorder->channelPowerDb().empty());

    QFile m4a(file);
    ASSERT_TRUE(m4a.open(QIODevice::ReadOnly));
    EXPECT_EQ(m4a.read(12).mid(4, 4), "ftyp");
    EXPECT_GT(m4a.size(), 500);

    auto player = sim->audioCapture().createPlayer();
    QSignalSpy ended(player.get(), &AudioPlayer::playbackFinished);
    EXPECT_FALSE(player->play(dir.filePath("missing.m4a")));
    ASSERT_TRUE(player->play(file));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(waitFor([&] { return ended.count() == 1; }, 30000));
}

TEST_F(AudioTest, RecordingFromTheDefaultMicrophone)
{
    ASSERT_EQ(sim->audioCapture().defaultCaptureDevice()->uniqueId, "BuiltInMicrophoneDevice");
    auto recorder = sim->audioCapture().createRecorder();
    ASSERT_TRUE(recorder->start(QString(), dir.filePath("default.m4a")));
    ASSERT_TRUE(waitFor([&] { return !recorder->channelPowerDb().empty(); }, 30000));
    EXPECT_NEAR(recorder->channelPowerDb()[0], -30.0f, 0.2f);
    EXPECT_FALSE(recorder->start(QString(), dir.filePath("unwritable/x/y.m4a")));
}

}  // namespace
}  // namespace vuridev::test
