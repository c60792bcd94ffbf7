#pragma once

// Constants every program that reads or writes an audit folder must share.
namespace AuditConstants {

// Keys the signing key apart from the encryption key (nine lower-case letters).
inline constexpr char SignLabel[] = "auditsign";
// Hardware address used when the machine offers none (twelve hex digits).
inline constexpr char FallbackAddressHex[] = "02A0D1700001";

inline constexpr int KeyBytes = 32;
inline constexpr int NonceBytes = 24;
inline constexpr int TagBytes = 16;
inline constexpr int ChunkBytes = 4096;
inline constexpr int AddressBytes = 6;

} // namespace AuditConstants
