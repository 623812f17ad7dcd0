// The GS packet layer as the GS receives it: register values, packets and the submit rule.
#include "display/gs.h"

#include "display/screen.h"
#include "platform/gs.h"
#include "tests/display/display_fixture.h"

namespace {

// The result is cut to 32 bits, and count must stay below 64 for the shift to be defined.
u32 bitsOf(u64 value, int low, int count) {
  return static_cast<u32>((value >> low) & ((u64{1} << count) - 1));
}

// The pointers lead into the recording itself, so collect them after the drawing: further events
// may move the entries.
std::vector<const GsEvent*> eventsOfKind(int kind) {
  std::vector<const GsEvent*> found;
  for (const GsEvent& event : gsRecordedEvents()) {
    if (event.kind == kind) found.push_back(&event);
  }
  return found;
}

// The last write wins. A register that was never written also gives 0, so an expected 0 alone does
// not prove a write.
u64 lastPrivileged(int reg) {
  u64 value = 0;
  for (const GsEvent* event : eventsOfKind(GS_EVENT_PRIVILEGED)) {
    if (static_cast<int>(event->reg) == reg) value = event->value;
  }
  return value;
}

class GsTest : public DisplayTest {};

TEST_F(GsTest, SetupProgramsTheProgramsLayout) {
  startGsRecording();
  setupScreen(0);
  gsFlush();

  EXPECT_EQ(recordedWrites(GS_FRAME_1), std::vector<u64>({0x0A0000}));  // FBP 0, FBW 10, PSM 0
  EXPECT_EQ(recordedWrites(GS_FRAME_1 + 1), std::vector<u64>({0x0A0000 | 140}));
  // The depth buffer follows both frame buffers. A 640x448 frame is 10 by 14 pages of 64x32
  // pixels, 140 pages, so two of them end at page 280.
  EXPECT_EQ(recordedWrites(GS_ZBUF_1), std::vector<u64>({280}));
  EXPECT_EQ(recordedWrites(GS_ZBUF_1 + 1), std::vector<u64>({280}));
  // The offsets are in sixteenths of a pixel: 1728 * 16 = 27648 and 1824 * 16 = 29184. That
  // centres the 640x448 window on 2048, since 2048 - 320 = 1728 and 2048 - 224 = 1824.
  u64 xyoffset = 27648 | u64{29184} << 32;
  EXPECT_EQ(recordedWrites(GS_XYOFFSET_1), std::vector<u64>({xyoffset}));
  EXPECT_EQ(recordedWrites(GS_XYOFFSET_1 + 1), std::vector<u64>({xyoffset}));
  u64 scissor = 0 | u64{639} << 16 | u64{0} << 32 | u64{447} << 48;
  EXPECT_EQ(recordedWrites(GS_SCISSOR_1), std::vector<u64>({scissor}));
  EXPECT_EQ(recordedWrites(GS_TEST_1 + 1), std::vector<u64>({0}));
  EXPECT_EQ(recordedWrites(GS_PRMODECONT), std::vector<u64>({1}));
  EXPECT_EQ(recordedWrites(GS_COLCLAMP), std::vector<u64>({1}));
  EXPECT_EQ(recordedWrites(GS_DTHE), std::vector<u64>({1}));
  // Then the alpha set-up: A source, B destination, C source alpha, D destination, both contexts.
  EXPECT_EQ(recordedWrites(GS_ALPHA_1), std::vector<u64>({0x44 | u64{0x80} << 32}));

  // Horizontal fields count video clocks, four to a pixel here: the start is 160 * 4 and the width
  // field 639 * 4 = 2556. The magnification field holds the factor less one, hence 3.
  u64 display2 = lastPrivileged(GS_REG_DISPLAY2);
  EXPECT_EQ(bitsOf(display2, 0, 12), 160u * 4);
  EXPECT_EQ(bitsOf(display2, 12, 11), 55u);
  EXPECT_EQ(bitsOf(display2, 23, 4), 3u);
  EXPECT_EQ(bitsOf(display2, 32, 12), 2556u);
  EXPECT_EQ(bitsOf(display2, 44, 11), 447u);
  // Bit 1 is set and bit 0 clear, so only read circuit 2 is on. This is why the checks look at
  // DISPLAY2 and DISPFB2.
  EXPECT_EQ(lastPrivileged(GS_REG_PMODE), 0xFF26u);
  EXPECT_EQ(lastPrivileged(GS_REG_SMODE2), 1u);
  // DISPFB2 shows buffer 1 while the first frame is drawn into buffer 0.
  EXPECT_EQ(lastPrivileged(GS_REG_DISPFB2), 140u | 10u << 9);
  EXPECT_EQ(gsState.drawContext, 0);
  EXPECT_EQ(gsState.displayedBuffer, 1);

  // SetGsCrt comes after the interrupt mask and before any display register.
  const std::vector<GsEvent>& events = gsRecordedEvents();
  auto crt =
      std::find_if(events.begin(), events.end(), [](const GsEvent& e) { return e.kind == GS_EVENT_SET_CRT; });
  auto imr =
      std::find_if(events.begin(), events.end(), [](const GsEvent& e) { return e.kind == GS_EVENT_PUT_IMR; });
  // CSR is passed over because it carries reset and status bits and does not set up the display.
  auto firstDisplay = std::find_if(events.begin(), events.end(), [](const GsEvent& e) {
    return e.kind == GS_EVENT_PRIVILEGED && e.reg != GS_REG_CSR;
  });
  ASSERT_NE(crt, events.end());
  EXPECT_EQ(imr->value, 0xFF00u);
  EXPECT_LT(imr, crt);
  EXPECT_LT(crt, firstDisplay);
  EXPECT_EQ(crt->value, 1u | 2u << 8);  // interlace 1, NTSC, field mode
}

TEST_F(GsTest, SetupSendsOneThirteenRegisterPacket) {
  startGsRecording();
  setupScreen(0);
  std::vector<const GsEvent*> packets = eventsOfKind(GS_EVENT_PACKET);
  ASSERT_GE(packets.size(), 1u);
  const std::vector<u64>& q = packets[0]->qwords;
  // A quadword is two u64 values, so one GIF tag and thirteen register writes make 14 quadwords.
  ASSERT_EQ(q.size(), 14u * 2);
  EXPECT_EQ(q[0], 13u | 1u << 15 | u64{1} << 60);  // NLOOP 13, EOP, PACKED, NREG 1
  EXPECT_EQ(q[1], 0xEu);                           // A+D
}

TEST_F(GsTest, PointAtTheOriginAndItsContext) {
  setUpScreen();
  gsPoint(0x80FFFFFF, 0, 0);
  gsFlush();
  // Window (0, 0) lands exactly on the XYOFFSET values, with y in the upper 16 bits.
  EXPECT_EQ(recordedWrites(GS_XYZ2), std::vector<u64>({27648u | 29184u << 16}));
  EXPECT_EQ(recordedWrites(GS_PRIM), std::vector<u64>({0}));  // point, context 0, no blending
  EXPECT_EQ(framePixel(0, 0, 0), 0x80FFFFFFu);
  EXPECT_EQ(framePixel(1, 0, 0), 0u);

  gsSwapBuffers();
  gsSetBlend(1);
  gsLine(0x80000000, 0, 0, 1, 0);
  gsFlush();
  // Context 1 and the blend bit.
  EXPECT_EQ(recordedWrites(GS_PRIM).back(), 1u | 1u << 6 | 1u << 9);
}

TEST_F(GsTest, SwappingTwiceReturnsToTheFirstPairing) {
  setUpScreen();
  gsSwapBuffers();
  EXPECT_EQ(gsState.drawContext, 1);
  EXPECT_EQ(gsState.displayedBuffer, 0);
  // The base is counted in pages, so buffer 1 reads as 140.
  EXPECT_EQ(displayedFrameBase(), 0u);
  gsSwapBuffers();
  EXPECT_EQ(gsState.drawContext, 0);
  EXPECT_EQ(gsState.displayedBuffer, 1);
  EXPECT_EQ(displayedFrameBase(), 140u);
}

// A half holds 16384 quadwords. The check runs after a primitive is added: at 16364 used the half
// stays open, and the next point brings it to 16368, leaving 16 and forcing the submit.
TEST_F(GsTest, AHalfIsSubmittedWhenFewerThanTwentyQuadwordsRemain) {
  setUpScreen();
  // The half index is read after the flush, since a submit flips it.
  gsFlush();
  int half = gsState.half;
  startGsRecording();
  // 4091 points of 4 quadwords fill 16364: 20 remain, not yet fewer than 20.
  for (int i = 0; i < 4091; ++i) gsPoint(0x80000000, i % 640, 0);
  EXPECT_EQ(gsUsedQwords(), 16364);
  EXPECT_TRUE(eventsOfKind(GS_EVENT_PACKET).empty());
  gsPoint(0x80000000, 0, 1);
  std::vector<const GsEvent*> packets = eventsOfKind(GS_EVENT_PACKET);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]->value, 16368u);
  EXPECT_EQ(gsState.half, half ^ 1);
  EXPECT_EQ(gsState.packetStart, gsPacketHalfBase(half ^ 1));
  EXPECT_EQ(gsUsedQwords(), 0);
  // The transfer: QWC, MADR, then CHCR = 0x101, after a cache write-back and a wait for the channel.
  std::vector<const GsEvent*> dma = eventsOfKind(GS_EVENT_DMA);
  ASSERT_EQ(dma.size(), 3u);
  EXPECT_EQ(dma[0]->reg, DMA_D2_QWC);
  EXPECT_EQ(dma[0]->value, 16368u);
  EXPECT_EQ(dma[2]->reg, DMA_D2_CHCR);
  EXPECT_EQ(dma[2]->value, 0x101u);
  EXPECT_EQ(eventsOfKind(GS_EVENT_FLUSH_CACHE).size(), 1u);
  EXPECT_EQ(eventsOfKind(GS_EVENT_FLUSH_CACHE)[0]->reg, 1u);  // the interrupt-context form
}

TEST_F(GsTest, FlushOnAnEmptyHalfSendsNothingButWaits) {
  setUpScreen();
  gsFlush();
  int half = gsState.half;
  startGsRecording();
  gsFlush();
  EXPECT_TRUE(eventsOfKind(GS_EVENT_PACKET).empty());
  EXPECT_TRUE(eventsOfKind(GS_EVENT_DMA).empty());
  // Even with nothing to send, the flush reads the channel's control register, so a caller can
  // rely on it to wait for an earlier transfer. The halves do not swap.
  std::vector<const GsEvent*> reads = eventsOfKind(GS_EVENT_DMA_READ);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0]->reg, DMA_D2_CHCR);
  EXPECT_EQ(gsState.half, half);
}

TEST_F(GsTest, SetAlphaWritesTheOtherContextFirstAndKeepsTheContext) {
  setUpScreen();
  // Drawing now uses context 1, so the other context is 0 and ALPHA_1 must be written first. The
  // swap itself queues no register writes, which is why exactly two are expected below.
  gsSwapBuffers();
  gsSetAlpha(0, 1, 2, 1, 0x40);
  gsFlush();
  EXPECT_EQ(gsState.drawContext, 1);
  std::vector<GsRegisterWrite> writes = gsRecordedRegisterWrites();
  ASSERT_EQ(writes.size(), 2u);
  // The selectors pack two bits each: 0 + 4 + 32 + 64 = 0x64. Selector C is 2, which takes the
  // fixed alpha 0x40 from the upper word.
  u64 value = 0 | 1 << 2 | 2 << 4 | 1 << 6 | u64{0x40} << 32;
  EXPECT_EQ(writes[0].reg, GS_ALPHA_1);
  EXPECT_EQ(writes[1].reg, GS_ALPHA_1 + 1);
  EXPECT_EQ(writes[0].value, value);
  EXPECT_EQ(writes[1].value, value);
}

TEST_F(GsTest, InitResetsDmaThenTheGs) {
  startGsRecording();
  gsInit();
  std::vector<const GsEvent*> dma = eventsOfKind(GS_EVENT_DMA);
  std::vector<u32> order;
  for (const GsEvent* e : dma) order.push_back(e->reg);
  EXPECT_EQ(order, std::vector<u32>({DMA_D_STAT, DMA_D_STAT, DMA_D_CTRL, DMA_D_PCR, DMA_D_SQWC, DMA_D_RBSR,
                                     DMA_D_RBOR, DMA_D_CTRL, DMA_D2_CHCR, DMA_D2_MADR, DMA_D2_QWC,
                                     DMA_D2_TADR, DMA_D2_ASR0, DMA_D2_ASR1}));
  // Entry 7 is the second DMA_D_CTRL write, which turns the controller on after its common
  // registers are set and before channel 2 is cleared.
  EXPECT_EQ(dma[7]->value, 1u);
  // Bit 9 of CSR is the GS reset.
  EXPECT_EQ(lastPrivileged(GS_REG_CSR), 0x200u);
  EXPECT_EQ(gsState.half, 1);
}

TEST_F(GsTest, DisplayPositionRewritesDisplay2) {
  setUpScreen();
  gsSetDisplayPosition(100, 30);
  u64 display2 = lastPrivileged(GS_REG_DISPLAY2);
  EXPECT_EQ(bitsOf(display2, 0, 12), 400u);
  EXPECT_EQ(bitsOf(display2, 12, 11), 30u);
  EXPECT_EQ(bitsOf(display2, 32, 12), 639u * 4);
  // DISPLAY2 is a privileged register written directly, so moving the picture needs no packet and
  // no flush.
  EXPECT_TRUE(eventsOfKind(GS_EVENT_PACKET).empty());
}

TEST_F(GsTest, VerticalBlankClearsThenPollsVsint) {
  setUpScreen();
  gsWaitVSync();
  const std::vector<GsEvent>& events = gsRecordedEvents();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].kind, GS_EVENT_CSR_READ);
  EXPECT_EQ(events[1].kind, GS_EVENT_PRIVILEGED);
  EXPECT_EQ(events[1].reg, static_cast<u32>(GS_REG_CSR));
  // Writing 1 to bit 3 clears the VSINT flag. No other bit may be set, since CSR also holds other
  // flags and the reset bit. The clear must come before polling, or a blank already past would end
  // the wait at once.
  EXPECT_EQ(events[1].value & ~u64{8}, 0u);
  EXPECT_EQ(events.back().kind, GS_EVENT_CSR_READ);
}

}  // namespace
