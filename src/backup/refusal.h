// The one way this subsystem refuses a request, and the texts it answers with.
//
// Contract: refuse(status, detail, code) throws HttpError(status, code, detail); `code` is the
// stable name of the refusal (snake_case) for clients that must tell refusals apart.
#pragma once

#include "core/errors.h"
#include "core/json.h"

namespace nuvra::backup {

[[noreturn]] void refuse(int status, Json detail, const char* code);

namespace messages {
inline constexpr const char* NOT_ENCRYPTED = "ไฟล์นี้ไม่ใช่ backup ที่เข้ารหัส";
inline constexpr const char* TOO_SHORT = "ไฟล์ backup สั้นเกินไป (น่าจะเสียหาย)";
inline constexpr const char* AUTH_FAILED = "ถอดรหัส backup ไม่สำเร็จ — PIN ผิด หรือไฟล์เสียหาย";
inline constexpr const char* PIN_REQUIRED = "ต้องระบุ pin";
inline constexpr const char* PIN_NEEDED_FOR_ENCRYPTED = "ต้องใส่ PIN เพื่อกู้ backup ที่เข้ารหัส";
inline constexpr const char* UNKNOWN_PAYLOAD = "ถอดรหัสสำเร็จ แต่รูปแบบ payload ไม่รู้จัก";
inline constexpr const char* ZIP_WITHOUT_DB = "backup ZIP ไม่มี portfolio.db";
inline constexpr const char* INVALID_NAME = "invalid backup filename";
inline constexpr const char* NO_TARGET = "ไม่ได้เลือกที่บันทึก";
inline constexpr const char* RESET_CONFIRM = "ยืนยันไม่ถูกต้อง";
inline constexpr const char* RESET_CONFIRM_PHRASE = "ลบทั้งหมด";
inline constexpr const char* UPLOAD_TOO_LARGE = "ไฟล์ที่อัปโหลดใหญ่เกิน 2 GiB — กู้คืนไม่ได้ ข้อมูลเดิมยังอยู่ครบ";
inline constexpr const char* PAYLOAD_TOO_LARGE =
    "ข้อมูลใน backup ขยายเกิน 4 GiB เมื่อคลายการบีบอัด — กู้คืนไม่ได้ ข้อมูลเดิมยังอยู่ครบ";
inline constexpr const char* DAMAGED = "ไฟล์ backup เสียหาย อ่านข้อมูลไม่ได้ — ข้อมูลเดิมยังอยู่ครบ";
inline constexpr const char* KEY_NOT_HELD = "เก็บกุญแจเข้ารหัสไม่สำเร็จ";
}  // namespace messages

}  // namespace nuvra::backup
