// SPDX-License-Identifier: BSD-2-Clause
// The x86 form of the CRC entry (bitstream/crc.h), which x86/crc_init.cpp
// puts into the table. It lives in x86/crc_pclmul.cpp.
#pragma once

#include <cstdint>

uint16_t ac3_crc16_pclmul(uint16_t crc, const uint8_t *data, int32_t length);
