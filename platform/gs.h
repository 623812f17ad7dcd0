// The GS's privileged registers, the DMA controller's GIF channel and the kernel calls the GS
// packet layer needs. On the host a software GS stands behind them (platform/video/gs_host.h).
#pragma once

#include "platform/types.h"

// Privileged registers written with writeGsPrivileged.
constexpr int GS_REG_PMODE = 0;
constexpr int GS_REG_SMODE2 = 1;
constexpr int GS_REG_DISPFB2 = 2;
constexpr int GS_REG_DISPLAY2 = 3;
constexpr int GS_REG_CSR = 4;

constexpr u64 GS_CSR_VSINT = 0x8;
constexpr u64 GS_CSR_RESET = 0x200;

// DMA controller registers.
constexpr u32 DMA_D_CTRL = 0x1000E000;
constexpr u32 DMA_D_STAT = 0x1000E010;
constexpr u32 DMA_D_PCR = 0x1000E020;
constexpr u32 DMA_D_SQWC = 0x1000E030;
constexpr u32 DMA_D_RBSR = 0x1000E040;
constexpr u32 DMA_D_RBOR = 0x1000E050;
// The GIF channel's registers.
constexpr u32 DMA_D2_CHCR = 0x1000A000;
constexpr u32 DMA_D2_MADR = 0x1000A010;
constexpr u32 DMA_D2_QWC = 0x1000A020;
constexpr u32 DMA_D2_TADR = 0x1000A030;
constexpr u32 DMA_D2_ASR0 = 0x1000A040;
constexpr u32 DMA_D2_ASR1 = 0x1000A050;

constexpr u32 DMA_CHCR_STR = 0x100;
// Normal-mode transfer from memory, started: DIR 1, MOD 0, STR 1.
constexpr u32 DMA_CHCR_SEND_NORMAL = 0x101;

void writeGsPrivileged(int reg, u64 value);
u64 readGsCsr();
// Kernel calls.
void setGsCrt(int interlace, int videoMode, int ffmode);
void putGsImr(u64 mask);
// FlushCache(0) and its interrupt-context form: write the data cache back to main memory.
void flushDataCache();
void flushDataCacheInInterrupt();

void writeDmaRegister(u32 address, u32 value);
u32 readDmaRegister(u32 address);
// Starts a normal-mode GIF transfer of qwords quadwords from packet: D2_QWC = qwords,
// D2_MADR = packet (main memory), D2_CHCR = DMA_CHCR_SEND_NORMAL.
void startGifTransfer(const void* packet, u32 qwords);
