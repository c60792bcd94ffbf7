// The library as its callers see it: only the public headers, linked as a
// shared library, signals connected by their signature text.

#include <gtest/gtest.h>

#include <QObject>

#include "ACSync.h"
#include "EqrSync.h"
#include "PanoSync.h"

namespace {

class Receiver : public QObject {
    Q_OBJECT
public slots:
    void slotACResult(uint) {}
    void slotACGetCxCy(int, int, int, int) {}
    void slotPano(uint) {}
};

}  // namespace

TEST(Library, SignalsConnectByTheirSignatureText)
{
    Receiver receiver;
    ACSync ac(&receiver);
    EqrSync eqr(&receiver);
    PanoSync pano(&receiver);
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    EXPECT_TRUE(QObject::connect(&ac, "2emitResult(uint)", &receiver, "1slotACResult(uint)", unique));
    EXPECT_TRUE(QObject::connect(&ac, "2emitCxCy(int,int,int,int)", &receiver,
                                 "1slotACGetCxCy(int,int,int,int)", unique));
    EXPECT_TRUE(QObject::connect(&eqr, "2emitResult(uint)", &receiver, "1slotACResult(uint)", unique));
    EXPECT_TRUE(QObject::connect(&pano, "2emitPanoUpdate(uint)", &receiver, "1slotPano(uint)"));
}

TEST(Library, OwnersWriteThePublicMembersDirectly)
{
    ACSync ac;
    ac.mVuriSide = 2;
    ac.mStopRequested = true;
    EXPECT_TRUE(ac.mStop);
    EXPECT_EQ(ac.mVuriSide, 2);
    EXPECT_EQ(EqrSync::sMinScore, 0.5);
    EXPECT_EQ(EqrSync::sNmsIou, 0.2);
    // One record layout on both sides of the library boundary.
    static_assert(sizeof(ZiviriCoord) == 9 * sizeof(double) + 4 * sizeof(int32_t) + 3 * sizeof(double),
                  "ZiviriCoord carries the thirteen library fields and Yaw, Pitch, Roll");
}

#include "tst_library.moc"
