// The GUID calls of the RPC and COM runtimes, over libuuid.
#include <rpc.h>
#include <stdio.h>
#include <stdlib.h>
#include <uuid/uuid.h>

extern "C" {

HRESULT WINAPI CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  uuid_t bytes;
  uuid_generate_random(bytes);
  // The first three fields are big-endian in the byte form, so that the
  // text below reads the same as libuuid's own.
  pguid->Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                 (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
  pguid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  pguid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  memcpy(pguid->Data4, bytes + 8, sizeof(pguid->Data4));
  return S_OK;
}

RPC_STATUS WINAPI UuidToStringA(UUID* Uuid, RPC_CSTR* StringUuid) {
  if (StringUuid == nullptr) return RPC_S_INVALID_ARG;
  static const UUID kNil = {};
  const UUID& u = Uuid != nullptr ? *Uuid : kNil;
  constexpr size_t kSize = 37;
  auto* text = static_cast<char*>(malloc(kSize));
  if (text == nullptr) return RPC_S_OUT_OF_MEMORY;
  snprintf(text, kSize, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           static_cast<unsigned>(u.Data1), static_cast<unsigned>(u.Data2),
           static_cast<unsigned>(u.Data3), u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3],
           u.Data4[4], u.Data4[5], u.Data4[6], u.Data4[7]);
  *StringUuid = reinterpret_cast<RPC_CSTR>(text);
  return RPC_S_OK;
}

RPC_STATUS WINAPI RpcStringFreeA(RPC_CSTR* String) {
  if (String != nullptr) {
    free(*String);
    *String = nullptr;
  }
  return RPC_S_OK;
}

}  // extern "C"
