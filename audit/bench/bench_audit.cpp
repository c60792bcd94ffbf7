// Throughput of the audit log beside the bare libsodium work it is made of.
#include "AuditManager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sodium.h>

namespace {

const QByteArray Material = "bench-material";

AuditPaths pathsIn(const QTemporaryDir &dir)
{
    return {dir.filePath("Data"), dir.filePath("VerifyLog"), dir.filePath("Export"), dir.filePath("Backup")};
}

QByteArray typicalLine()
{
    return QByteArray("{\"action\":\"Set camera option\",\"index\":123,\"oldValue\":\"brightness=40\","
                      "\"prev_hash\":\"")
           + QByteArray(128, 'A') + "\",\"timestamp\":\"2024-05-03 14:07:09\",\"value\":\"brightness=55\"}";
}

// One recorded action: masking, hashing, appending and the pending index.
void BM_WriteRecord(benchmark::State &state)
{
    QTemporaryDir dir;
    AuditManager m("Bench", Material, pathsIn(dir));
    m.createAuditFile("JV", "APP_VERSION");
    for (auto _ : state)
        m.addAudit("Set camera option", "brightness=55", "brightness=40");
    m.finalizeAudit();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRecord);

// A session of 100 records written, sealed and committed.
void BM_WriteAndSealSession(benchmark::State &state)
{
    QTemporaryDir dir;
    AuditManager m("Bench", Material, pathsIn(dir));
    for (auto _ : state) {
        m.createAuditFile("JV", "APP_VERSION");
        for (int i = 0; i < 100; ++i)
            m.addAudit("Set camera option", "brightness=55", "brightness=40");
        m.finalizeAudit();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_WriteAndSealSession)->Unit(benchmark::kMillisecond);

// The libsodium calls of one record in a loop: one HMAC of a line.
void BM_RawRecordHmac(benchmark::State &state)
{
    const QByteArray line = typicalLine();
    unsigned char key[32] = {1};
    unsigned char mac[32];
    for (auto _ : state) {
        crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char *>(line.constData()),
                               quint64(line.size()), key);
        benchmark::DoNotOptimize(mac);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRecordHmac);

// Verification of a folder of 100,000 records (100 sessions of 1000).
void BM_Verify100k(benchmark::State &state)
{
    QTemporaryDir dir;
    AuditManager m("Bench", Material, pathsIn(dir));
    m.setCustomMode(true);
    m.setCustomTime(QDateTime::currentDateTime());
    for (int s = 0; s < 100; ++s) {
        m.createAuditFile("JV", "APP_VERSION");
        for (int i = 0; i < 1000; ++i)
            m.addAudit("Set camera option", "brightness=55", "brightness=40");
        m.finalizeAudit();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(m.verifyAuditFile());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Verify100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The libsodium calls of that verification in a loop: open 100 sealed
// sessions of 1000 lines and HMAC every line.
void BM_RawVerify100k(benchmark::State &state)
{
    const QByteArray line = typicalLine();
    QByteArray plain;
    for (int i = 0; i < 1000; ++i)
        plain += line + '\n';
    unsigned char key[32] = {2};
    unsigned char nonce[24] = {3};
    QByteArray box(plain.size() + 16, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()),
                          reinterpret_cast<const unsigned char *>(plain.constData()), quint64(plain.size()),
                          nonce, key);
    QByteArray opened(plain.size(), '\0');
    unsigned char mac[32];
    for (auto _ : state) {
        for (int s = 0; s < 100; ++s) {
            if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(opened.data()),
                                           reinterpret_cast<const unsigned char *>(box.constData()),
                                           quint64(box.size()), nonce, key)
                != 0)
                state.SkipWithError("open failed");
            for (int i = 0; i < 1000; ++i)
                crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char *>(line.constData()),
                                       quint64(line.size()), key);
        }
        benchmark::DoNotOptimize(mac);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_RawVerify100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
