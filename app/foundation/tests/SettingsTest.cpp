#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "IfIniSettings.h"

TEST(IfIniSettings, MissingFilesGiveTheDefault) {
  IfIniSettings settings;
  settings.setOrganization("Vuri_Voda");
  EXPECT_FALSE(settings.exists("voda_usb_mode"));
  EXPECT_EQ(settings.value("voda_usb_mode", "CONFIG", "remind", 0).toInt(), 0);
  EXPECT_EQ(settings.value("voda_app_info", "CONFIG", "ThirdPartySystemURL", QString()).toString(),
            "");
}

TEST(IfIniSettings, ANamedPipeInAFilesPlaceReadsAsMissingAndStays) {
  QDir().mkpath(QFileInfo(IfIniSettings::filePath("voda_usb_mode")).absolutePath());
  const QByteArray pipe = QFile::encodeName(IfIniSettings::filePath("voda_usb_mode"));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  ::alarm(60); // a blocking open ends the test by the alarm instead of hanging it
  IfIniSettings settings;
  EXPECT_EQ(settings.value("voda_usb_mode", "CONFIG", "remind", 7).toInt(), 7);
  settings.setValue("voda_usb_mode", "CONFIG", "remind", 1);
  EXPECT_EQ(settings.value("voda_usb_mode", "CONFIG", "remind", 7).toInt(), 7);
  ::alarm(0);
  struct stat info {};
  EXPECT_TRUE(::lstat(pipe.constData(), &info) == 0 && S_ISFIFO(info.st_mode));
  ::unlink(pipe.constData());
}

TEST(IfIniSettings, ValuesPersistAcrossObjectsInOneSectionPerGroup) {
  {
    IfIniSettings writer;
    writer.setOrganization("Vuri_Voda");
    writer.setValue("voda_halm_info", "SERVER", "ipaddress", "192.168.1.20");
    writer.setValue("voda_halm_info", "SERVER", "port", 36700);
    writer.setValue("voda_app_info", "CONFIG", "allowHM", true);
    writer.setValue("voda_setting_info", "SETTING", "vStreamPath", "rtsp://10.0.0.5/live_st1");
  }
  IfIniSettings reader;
  EXPECT_TRUE(reader.exists("voda_halm_info"));
  EXPECT_EQ(reader.value("voda_halm_info", "SERVER", "ipaddress", 0).toString(), "192.168.1.20");
  EXPECT_EQ(reader.value("voda_halm_info", "SERVER", "port", 0).toInt(), 36700);
  EXPECT_TRUE(reader.value("voda_app_info", "CONFIG", "allowHM", false).toBool());
  EXPECT_EQ(reader.value("voda_setting_info", "SETTING", "vStreamPath", "").toString(),
            "rtsp://10.0.0.5/live_st1");

  QFile file(IfIniSettings::filePath("voda_halm_info"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_EQ(text.count("[SERVER]"), 1);
  EXPECT_TRUE(text.contains("ipaddress=192.168.1.20"));
  EXPECT_TRUE(text.contains("port=36700"));
  EXPECT_TRUE(file.fileName().endsWith("/Documents/Vuri/Vuri_Voda/voda_halm_info.ini"));
}
