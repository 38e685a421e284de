// The source manager's records and containers, the strip copy, and the protocol's states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "SaneTestDevice.h"
#include "imaging/acquire/KVTWain.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVLists.h"
#include "platform/Twain.h"

namespace {

// Each case gives the whole part and the 1/65536 fraction. A negative value has a whole part below
// it and a positive fraction above it: -0.25 is -1 + 49152/65536, and -1.5 is -2 + 32768/65536.
TEST(TwainFix32, RoundsHalvesAwayFromZero) {
    struct Case { double value; int whole; unsigned frac; };
    // 1.0/131072 is exactly half of one 1/65536 step, so rounding the half away from zero gives a
    // fraction of 1 and not 0.
    for (const Case& c : {Case{1.5, 1, 32768}, Case{-1.5, -2, 32768}, Case{300, 300, 0}, Case{-0.25, -1, 49152},
                          Case{1.0 / 131072, 0, 1}}) {
        const TW_FIX32 fix = TwainToFix32(c.value);
        EXPECT_EQ(fix.Whole, c.whole) << c.value;
        EXPECT_EQ(fix.Frac, c.frac) << c.value;
        // Reading the value back gives the input rounded to the nearest 1/65536. For example,
        // 1/131072 * 65536 = 0.5, std::round gives 1, and 1/65536 comes back.
        EXPECT_DOUBLE_EQ(TwainFromFix32(fix), std::round(c.value * 65536) / 65536) << c.value;
    }
}

// Builds a handle over arbitrary raw bytes, so tests can hand the readers blocks that no builder
// would produce. The caller frees it with TwainFree like any other handle.
TW_HANDLE Block(std::vector<uint8_t> bytes) {
    TW_HANDLE handle = TwainAlloc(0);
    handle->Bytes = std::move(bytes);
    return handle;
}

TEST(TwainContainer, IsReadWithinItsCountAndItsBlock) {
    TTwainValues values;
    // Built containers read back.
    TW_HANDLE enumeration = TwainEnumeration(TWTY_FIX32, {50, 75.5, 100}, 1, 2);
    ASSERT_TRUE(TwainReadContainer(TWON_ENUMERATION, enumeration, values));
    EXPECT_EQ(values.Items, (std::vector<double>{50, 75.5, 100}));
    EXPECT_TRUE(values.HasCurrent);
    EXPECT_EQ(values.Current, 75.5);
    EXPECT_EQ(values.Default, 100);

    // A count beyond the block, a block cut short, an unknown item or container type: refused.
    TW_HANDLE overlong = TwainEnumeration(TWTY_UINT16, {1, 2}, 0, 0);
    // NumItems is overwritten in place at its offset with 1000, while the block still holds only
    // two 16-bit items. The reader must compare the count against the block size, not trust the
    // count.
    const TW_UINT32 tooMany = 1000;
    std::memcpy(&overlong->Bytes[offsetof(TW_ENUMERATION_HEADER, NumItems)], &tooMany, 4);
    EXPECT_FALSE(TwainReadContainer(TWON_ENUMERATION, overlong, values));
    TW_HANDLE range = TwainRange(TWTY_UINT16, 1, 9, 1, 5, 5);
    // One byte short of a whole TW_RANGE record, so the reader may not touch the missing byte.
    range->Bytes.resize(sizeof(TW_RANGE) - 1);
    EXPECT_FALSE(TwainReadContainer(TWON_RANGE, range, values));
    // A text item type inside a numeric one-value container is refused.
    TW_HANDLE oddType = TwainOneValue(TWTY_STR255, 0);
    EXPECT_FALSE(TwainReadContainer(TWON_ONEVALUE, oddType, values));
    // 9 is passed as the container type of a valid enumeration block; only the type is wrong here.
    EXPECT_FALSE(TwainReadContainer(9, enumeration, values));
    // A null handle and a block with no bytes are both refused rather than read.
    EXPECT_FALSE(TwainReadContainer(TWON_ARRAY, nullptr, values));
    TW_HANDLE empty = Block({});
    EXPECT_FALSE(TwainReadContainer(TWON_ARRAY, empty, values));

    // A current index outside the items gives no current value.
    TW_HANDLE lost = TwainEnumeration(TWTY_UINT16, {1, 2}, 2, 0);
    ASSERT_TRUE(TwainReadContainer(TWON_ENUMERATION, lost, values));
    EXPECT_FALSE(values.HasCurrent);
    EXPECT_EQ(values.Items.size(), 2u);

    // A boolean stored as 7 reads back as 1, so any nonzero boolean counts as true.
    TW_HANDLE one = TwainOneValue(TWTY_BOOL, 7);
    ASSERT_TRUE(TwainReadContainer(TWON_ONEVALUE, one, values));
    EXPECT_EQ(values.Current, 1);
    // Every handle built in this test is freed, including those the reader refused.
    for (TW_HANDLE h : {enumeration, overlong, range, oddType, empty, lost, one}) TwainFree(h);
}

// Each case converts a container into a TKVDoubleList. For the X and Y resolution capabilities, a
// single negative value becomes 300, while contrast keeps -5 and an enumeration keeps its negative
// item. Only a range fills min, max and step; only an array lacks a current value.
TEST(TwainContainer, BecomesTheValueListItHolds) {
    struct Case {
        const char* what;
        TW_UINT16 cap, conType;
        TW_HANDLE container;
        std::vector<double> items;
        bool hasCurrent;
        double current, min, max, step;
    };
    const Case cases[] = {
        {"a single negative resolution", ICAP_XRESOLUTION, TWON_ONEVALUE, TwainOneValue(TWTY_FIX32, -5), {300}, true, 300, 0, 0, 0},
        {"a single negative vertical one", ICAP_YRESOLUTION, TWON_ONEVALUE, TwainOneValue(TWTY_FIX32, -1), {300}, true, 300, 0, 0, 0},
        {"a negative contrast", ICAP_CONTRAST, TWON_ONEVALUE, TwainOneValue(TWTY_FIX32, -5), {-5}, true, -5, 0, 0, 0},
        {"a list of resolutions", ICAP_XRESOLUTION, TWON_ENUMERATION, TwainEnumeration(TWTY_FIX32, {-100, 150.5}, 1, 0),
         {-100, 150.5}, true, 150.5, 0, 0, 0},
        {"a range", ICAP_XRESOLUTION, TWON_RANGE, TwainRange(TWTY_FIX32, 50, 1200, 0.5, 300, 600), {}, true, 600, 50, 1200, 0.5},
        {"an array", ICAP_XRESOLUTION, TWON_ARRAY, Block({TWTY_FIX32, 0, 2, 0, 0, 0, 75, 0, 0, 0, 150, 0, 0, 0}), {75, 150}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TKVDoubleList list;
        // The list is seeded with 1234 beforehand; it is absent from every expected list, so a
        // successful conversion replaces what the list held.
        list.Add(1234);
        ASSERT_TRUE(KVTW_ContainerToList(c.cap, c.conType, c.container, list)) << c.what;
        std::vector<double> items;
        for (int i = 0; i < list.Count(); ++i) items.push_back(list.GetItem(i));
        EXPECT_EQ(items, c.items) << c.what;
        if (c.hasCurrent) {
            EXPECT_EQ(list.CurrentValue(), c.current) << c.what;
        }
        // The current-changed flag must be set exactly when the container carries a current value,
        // so an array must leave it clear.
        EXPECT_EQ((list.ChangeFlags() & kvlCurrentChanged) != 0, c.hasCurrent) << c.what;
        // Containers other than a range leave min, max and step at 0.
        EXPECT_EQ(list.RangeMin(), c.min) << c.what;
        EXPECT_EQ(list.RangeMax(), c.max) << c.what;
        EXPECT_EQ(list.RangeStep(), c.step) << c.what;
        TwainFree(c.container);
    }
    // A container that cannot be read leaves the list as it was.
    TKVIntegerList types;
    // A text container cannot become an integer list: the call fails and the list keeps its single
    // earlier item.
    types.Add(2);
    TW_HANDLE text = TwainOneText("RGB");
    EXPECT_FALSE(KVTW_ContainerToList(ICAP_PIXELTYPE, TWON_ONEVALUE, text, types));
    EXPECT_EQ(types.Count(), 1);
    TwainFree(text);
}

// Empty, short and over-long texts each go into a one-value text container.
TEST(TwainContainer, CarriesATextAfterItsItemType) {
    for (const std::string& text : {std::string(), std::string("Page 1"), std::string(300, 'x')}) {
        TW_HANDLE container = TwainOneText(text);
        // Every text container is the same 258 bytes whatever the text length: a 2-byte item type
        // followed by 256 bytes of text room.
        EXPECT_EQ(container->Bytes.size(), 258u);
        // The 300-character text reads back cut to its first 255 characters; shorter texts come
        // back whole.
        EXPECT_EQ(TwainReadText(container), text.substr(0, 255));
        TwainFree(container);
    }
    // A block without a zero ends the text at its end; one without room for the item type has none.
    TW_HANDLE unended = Block({12, 0, 'a', 'b'});
    // The item type takes the first two bytes; "ab" then runs to the block's end with no
    // terminating zero.
    EXPECT_EQ(TwainReadText(unended), "ab");
    TW_HANDLE cut = Block({12});
    // A single byte cannot hold the 2-byte item type, so the text is empty; a null handle also
    // gives an empty text.
    EXPECT_EQ(TwainReadText(cut), "");
    EXPECT_EQ(TwainReadText(nullptr), "");
    TwainFree(unended);
    TwainFree(cut);
}

TEST(TwainCopyBuffer, StaysInsideTheBitmapAndTheStrip) {
    // A 4 x 2 bitmap receives a strip of 6 columns and 3 rows starting at column 1: columns past
    // the width and rows past the height are cut.
    TKVBitmap bitmap;
    bitmap.Allocate(4, 2, kv24RGB);
    bitmap.Fill(0);
    std::vector<uint8_t> strip(6 * 3 * 3);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i + 1);
    // The record lists compression 0, 18 bytes per row (6 columns x 3 bytes), 6 columns, 3 rows,
    // column offset 1, row offset 0 and 54 bytes written, with a 54-byte application-owned buffer.
    TW_IMAGEMEMXFER record{0, 18, 6, 3, 1, 0, 54, {TWMF_APPOWNS, 54, strip.data()}};
    KVTW_CopyBuffer(record, strip.size(), 24, false, bitmap);
    const uint8_t* row1 = bitmap.GetScanline(1);
    // Column 0 lies left of the offset of 1, so it keeps the fill value.
    EXPECT_EQ(row1[0], 0);
    // Column 1 of row 1 is the strip's first pixel of its second row, red and blue exchanged.
    EXPECT_EQ(row1[3], strip[18 + 2]);
    EXPECT_EQ(row1[5], strip[18 + 0]);
    // Bitmap byte 9 of row 0 belongs to column 3, which is strip column 2 after the offset of 1.
    // Its byte 0 in the bitmap's order is the strip pixel's byte 2, at strip index 2*3+2 = 8.
    EXPECT_EQ(bitmap.GetScanline(0)[9], strip[2 * 3 + 2]);

    // A strip that claims more rows than its buffer holds is copied only as far as the buffer.
    bitmap.Fill(0);
    // The memory length is 18, only one row, although the record claims 3 rows of 18 bytes. Row 0
    // is written and row 1 stays zero.
    TW_IMAGEMEMXFER claims{0, 18, 6, 3, 0, 0, 54, {TWMF_APPOWNS, 18, strip.data()}};
    KVTW_CopyBuffer(claims, 18, 24, false, bitmap);
    EXPECT_NE(bitmap.GetScanline(0)[2], 0);
    EXPECT_EQ(bitmap.GetScanline(1)[2], 0);

    // 1-bit rows keep the neighbouring bits, 48-bit samples give their high bytes.
    TKVBitmap bits;
    bits.Allocate(12, 1, kv1Bit);
    bits.GetScanline(0)[0] = 0x81;
    uint8_t ones[2] = {0xFF, 0xFF};
    // A 12-pixel 1-bit row already holds 0x81. A 3-column strip of ones at column offset 2 sets
    // bits 2 to 4 from the left, which is 0x38, so the byte becomes 0x81 | 0x38 = 0xB9 and the two
    // end bits survive.
    TW_IMAGEMEMXFER bitStrip{0, 2, 3, 1, 2, 0, 2, {TWMF_APPOWNS, 2, ones}};
    KVTW_CopyBuffer(bitStrip, 2, 1, false, bits);
    EXPECT_EQ(bits.GetScanline(0)[0], 0xB9);
    TKVBitmap deep;
    deep.Allocate(1, 1, kv24RGB);
    uint8_t rgb48[6] = {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC};
    // Each 16-bit sample is stored low byte first: red 0xAA11, green 0xBB22, blue 0xCC33. Only the
    // high bytes are kept, and they are stored in the bitmap's blue-green-red order.
    TW_IMAGEMEMXFER deepStrip{0, 6, 1, 1, 0, 0, 6, {TWMF_APPOWNS, 6, rgb48}};
    KVTW_CopyBuffer(deepStrip, 6, 48, false, deep);
    EXPECT_EQ(deep.GetScanline(0)[0], 0xCC);
    EXPECT_EQ(deep.GetScanline(0)[2], 0xAA);
}

TEST(TwainConditionText, NamesKnownAndUnknownCodes) {
    // Known condition codes get a fixed message. Any other code, up to the largest 16-bit value,
    // gets "Unknown Condition" followed by the number.
    EXPECT_EQ(KVTW_ConditionText(3), "Source Manager unable to find the specified Source.");
    EXPECT_EQ(KVTW_ConditionText(21), "Transfer failed because of a feeder error");
    EXPECT_EQ(KVTW_ConditionText(7), "Unknown Condition 7");
    EXPECT_EQ(KVTW_ConditionText(65535), "Unknown Condition 65535");
}

// Test helper holding one application identity, which is passed on every DSM_Entry call. Mgr
// addresses the manager with a null source, DS addresses a given source, and Condition reads the
// status of either.
struct Protocol {
    TW_IDENTITY app{};
    TW_UINT16 Mgr(TW_UINT16 dat, TW_UINT16 msg, void* data) { return DSM_Entry(&app, nullptr, DG_CONTROL, dat, msg, data); }
    TW_UINT16 DS(TW_IDENTITY& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return DSM_Entry(&app, &source, dg, dat, msg, data);
    }
    TW_UINT16 Condition(TW_IDENTITY* source) {
        TW_STATUS status{};
        // The return code of the status request is ignored; only the condition code it fills in is
        // returned.
        DSM_Entry(&app, source, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    // The manager and its first source opened, as a test of a source begins.
    ::testing::AssertionResult OpenFirstSource(TW_IDENTITY& source) {
        if (Mgr(DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS) return ::testing::AssertionFailure() << "no manager";
        if (Mgr(DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) return ::testing::AssertionFailure() << "no source";
        return ::testing::AssertionSuccess();
    }
    // The source and the manager closed, as a test of a source ends.
    ::testing::AssertionResult CloseSource(TW_IDENTITY& source) {
        // The source is closed before the manager, because the manager refuses to close while a
        // source is still open.
        if (Mgr(DAT_IDENTITY, MSG_CLOSEDS, &source) != TWRC_SUCCESS) return ::testing::AssertionFailure() << "source open";
        if (Mgr(DAT_PARENT, MSG_CLOSEDSM, nullptr) != TWRC_SUCCESS) return ::testing::AssertionFailure() << "manager open";
        return ::testing::AssertionSuccess();
    }
    // An enabled source disabled, then closed with the manager.
    ::testing::AssertionResult CloseEnabledSource(TW_IDENTITY& source) {
        // A zeroed user-interface record is enough for MSG_DISABLEDS here.
        TW_USERINTERFACE ui{};
        if (DS(source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) != TWRC_SUCCESS)
            return ::testing::AssertionFailure() << "source enabled";
        return CloseSource(source);
    }
};

TEST(TwainStates, OperationsOutOfTurnAreRefused) {
    TSaneTestDevice device;
    Protocol p;
    TW_IDENTITY source{};
    // Opening a source before the manager is open fails. The sequence error is then read from the
    // manager's status, using a null source.
    EXPECT_EQ(p.Mgr(DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE);
    EXPECT_EQ(p.Condition(nullptr), TWCC_SEQERROR);
    ASSERT_EQ(p.Mgr(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    // Opening the manager a second time is refused.
    EXPECT_EQ(p.Mgr(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE);
    ASSERT_EQ(p.Mgr(DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    // The first source is named after the SANE test device it wraps.
    EXPECT_EQ(std::string(source.ProductName), "test:0");

    // No image before enabling; no closing of the manager with a source open.
    TW_IMAGEINFO info{};
    EXPECT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(p.Condition(&source), TWCC_SEQERROR);
    EXPECT_EQ(p.Mgr(DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_FAILURE);

    // A capability the device lacks answers as unsupported.
    TW_CAPABILITY gamma{ICAP_GAMMA, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &gamma), TWRC_FAILURE);
    EXPECT_EQ(p.Condition(&source), TWCC_CAPUNSUPPORTED);

    // The fields are ShowUI 0 (no user interface), ModalUI 1 and no parent window.
    TW_USERINTERFACE ui{0, 1, nullptr};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // Settings are fixed once the source is enabled.
    TW_CAPABILITY resolution{ICAP_XRESOLUTION, TWON_ONEVALUE, TwainOneValue(TWTY_FIX32, 100)};
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &resolution), TWRC_FAILURE);
    EXPECT_EQ(p.Condition(&source), TWCC_SEQERROR);
    TwainFree(resolution.hContainer);
    TW_EVENT event{nullptr, MSG_NULL};
    // The first event processed after enabling the source reports that a transfer is ready.
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
    ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.BitsPerPixel, 8);
    // 40 / 25.4 * 50 = 78.7 pixels.
    EXPECT_EQ(info.ImageWidth, 78);  // 40 mm at 50 dots per inch, cut to whole pixels
    // A native transfer asked for while the memory mechanism is not chosen is done natively.
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    ASSERT_NE(dib, nullptr);
    // More than a 40-byte header and a 1024-byte palette (256 four-byte entries for 8 bits), so
    // pixel bytes follow them.
    EXPECT_GT(dib->Bytes.size(), 40u + 1024u);
    TwainFree(dib);
    TW_PENDINGXFERS pending{};
    // After the only page has been sent, no transfers remain pending.
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_TRUE(p.CloseEnabledSource(source));
}

// Enabled, a source has no transfer ready until it says so: whatever needs one is refused out of
// sequence and starts nothing; the transfer still comes once it is ready.
TEST(TwainStates, NothingOfThePageComesBeforeTheTransferIsReady) {
    TSaneTestDevice device;
    Protocol p;
    TW_IDENTITY source{};
    ASSERT_TRUE(p.OpenFirstSource(source));
    // Strips are chosen, so that only the state refuses them.
    TW_CAPABILITY memory{ICAP_XFERMECH, TWON_ONEVALUE, TwainOneValue(TWTY_UINT16, TWSX_MEMORY)};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &memory), TWRC_SUCCESS);
    TwainFree(memory.hContainer);
    TW_USERINTERFACE ui{0, 1, nullptr};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);

    TW_IMAGEINFO info{};
    TW_SETUPMEMXFER setup{};
    // A 64 KiB application-owned buffer is large enough for the whole page.
    std::vector<uint8_t> buffer(65536);
    TW_IMAGEMEMXFER strip{};
    strip.Memory = {TWMF_APPOWNS, TW_UINT32(buffer.size()), buffer.data()};
    TW_HANDLE dib = nullptr;
    TW_PENDINGXFERS pending{};
    // Every request below needs a ready transfer. Each must fail with a sequence error before
    // MSG_XFERREADY and leave no state behind.
    const struct {
        const char* what;
        TW_UINT32 dg;
        TW_UINT16 dat, msg;
        void* data;
    } early[] = {
        {"image information", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info},
        {"strip sizes", DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup},
        {"a strip", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip},
        {"the image whole", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib},
        {"the transfer's end", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending},
        {"the transfers' reset", DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending},
    };
    for (const auto& e : early) {
        EXPECT_EQ(p.DS(source, e.dg, e.dat, e.msg, e.data), TWRC_FAILURE) << e.what;
        EXPECT_EQ(p.Condition(&source), TWCC_SEQERROR) << e.what;
    }
    // The refused native transfer wrote no handle.
    EXPECT_EQ(dib, nullptr);

    TW_EVENT event{nullptr, MSG_NULL};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
    ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 78);
    EXPECT_EQ(info.ImageLength, 59);
    // 59 rows of 78 bytes fit in the one strip.
    EXPECT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip), TWRC_XFERDONE);
    const TW_UINT32 rows = strip.Rows;  // a packed record's member, read unaligned
    EXPECT_EQ(rows, 59u);
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_TRUE(p.CloseEnabledSource(source));
}

// Runs once with one page wanted and once with -1, which asks for as many pages as the feeder
// gives.
TEST(TwainStates, TheFeederStartsASheetOnlyForPagesStillWanted) {
    TSaneTestDevice device;
    for (int wanted : {1, -1}) {
        Protocol p;
        TW_IDENTITY source{};
        ASSERT_TRUE(p.OpenFirstSource(source));
        // The feeder is enabled before the transfer count is set, each through a one-value
        // container.
        for (auto [cap, type, value] : {std::tuple{CAP_FEEDERENABLED, TWTY_BOOL, 1}, std::tuple{CAP_XFERCOUNT, TWTY_INT16, wanted}}) {
            TW_CAPABILITY set{cap, TWON_ONEVALUE, TwainOneValue(type, value)};
            EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set), TWRC_SUCCESS);
            TwainFree(set.hContainer);
        }
        TW_USERINTERFACE ui{0, 1, nullptr};
        ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        TW_EVENT event{nullptr, MSG_NULL};
        ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
        TW_HANDLE dib = nullptr;
        ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        TwainFree(dib);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        // After one page, a count of 1 leaves nothing pending, while -1 leaves the count at 0xFFFF
        // because the number of sheets to come is open.
        EXPECT_EQ(pending.Count, wanted == 1 ? 0 : 0xFFFF) << wanted;
        if (pending.Count != 0) {
            // Pending transfers are reset before the source is disabled.
            EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
        }
        EXPECT_TRUE(p.CloseEnabledSource(source));
    }
}

TEST(TwainSource, SwitchedFromBlackAndWhiteToGrayGivesEightBitGray) {
    TSaneTestDevice device;
    Protocol p;
    TW_IDENTITY source{};
    ASSERT_TRUE(p.OpenFirstSource(source));
    // Reads the current value of a capability. The container type is whatever the source answered
    // with, and the container is freed after reading.
    auto current = [&](TW_UINT16 cap) {
        TW_CAPABILITY get{cap, TWON_DONTCARE16, nullptr};
        TTwainValues read;
        EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &get), TWRC_SUCCESS);
        EXPECT_TRUE(TwainReadContainer(get.ConType, get.hContainer, read));
        TwainFree(get.hContainer);
        return read.Current;
    };
    auto setPixelType = [&](TW_UINT16 type) {
        TW_CAPABILITY set{ICAP_PIXELTYPE, TWON_ONEVALUE, TwainOneValue(TWTY_UINT16, type)};
        EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set), TWRC_SUCCESS);
        TwainFree(set.hContainer);
    };
    // The device's black and white is gray of one bit.
    setPixelType(TWPT_BW);
    EXPECT_EQ(current(ICAP_BITDEPTH), 1);
    setPixelType(TWPT_GRAY);
    EXPECT_EQ(current(ICAP_PIXELTYPE), TWPT_GRAY);
    // Switching back to gray moves the bit depth from 1 to 8 rather than keeping the earlier 1.
    EXPECT_EQ(current(ICAP_BITDEPTH), 8);
    TW_USERINTERFACE ui{0, 1, nullptr};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_EVENT event{nullptr, MSG_NULL};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    TW_IMAGEINFO info{};
    ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.PixelType, TWPT_GRAY);
    EXPECT_EQ(info.BitsPerPixel, 8);
    TW_PENDINGXFERS pending{};
    // A reset drops the pending transfer without reading the image, which is enough before
    // disabling.
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_TRUE(p.CloseEnabledSource(source));
}

TEST(TwainSource, KeepsTheCaptionTheApplicationGives) {
    TSaneTestDevice device;
    Protocol p;
    TW_IDENTITY source{};
    ASSERT_TRUE(p.OpenFirstSource(source));
    auto caption = [&] {
        TW_CAPABILITY get{CAP_CAPTION, TWON_DONTCARE16, nullptr};
        EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &get), TWRC_SUCCESS);
        const std::string text = TwainReadText(get.hContainer);
        TwainFree(get.hContainer);
        return text;
    };
    // The device's maker and model, as scanimage -L names them, until another is set.
    EXPECT_NE(device.Scanimage("-L").find("is a " + caption() + " virtual device"), std::string::npos) << caption();
    TW_CAPABILITY set{CAP_CAPTION, TWON_ONEVALUE, TwainOneText("Invoice 17")};
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set), TWRC_SUCCESS);
    TwainFree(set.hContainer);
    EXPECT_EQ(caption(), "Invoice 17");
    // A number cannot be set as a caption: the set fails with a bad-value condition and the
    // earlier caption stays.
    TW_CAPABILITY number{CAP_CAPTION, TWON_ONEVALUE, TwainOneValue(TWTY_UINT16, 17)};
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &number), TWRC_FAILURE);
    EXPECT_EQ(p.Condition(&source), TWCC_BADVALUE);
    TwainFree(number.hContainer);
    EXPECT_EQ(caption(), "Invoice 17");
    EXPECT_TRUE(p.CloseSource(source));
}

TEST(TwainSource, SendsAPageOfThreeColourFramesWholeAndPlanar) {
    // Colour mode with the three-pass option, so the device delivers the page as separate colour
    // frames.
    TSaneTestDevice device(TSaneSettings{{"mode", "Color"}, {"three-pass", "true"}});
    Protocol p;
    TW_IDENTITY source{};
    ASSERT_TRUE(p.OpenFirstSource(source));
    auto values = [&](TW_UINT16 cap) {
        TW_CAPABILITY get{cap, TWON_DONTCARE16, nullptr};
        TTwainValues read;
        EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &get), TWRC_SUCCESS);
        EXPECT_TRUE(TwainReadContainer(get.ConType, get.hContainer, read));
        TwainFree(get.hContainer);
        return read;
    };
    // No strips: the page comes whole, natively or as a file.
    EXPECT_EQ(values(ICAP_XFERMECH).Items, (std::vector<double>{TWSX_NATIVE, TWSX_FILE}));
    EXPECT_EQ(values(ICAP_PLANARCHUNKY).Current, TWPC_PLANAR);
    // Asking for strips or for chunky pixels is refused, since the frames come one colour plane at
    // a time.
    for (auto [cap, value] : {std::pair{ICAP_XFERMECH, TWSX_MEMORY}, std::pair{ICAP_PLANARCHUNKY, TWPC_CHUNKY}}) {
        TW_CAPABILITY set{cap, TWON_ONEVALUE, TwainOneValue(TWTY_UINT16, value)};
        EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set), TWRC_FAILURE) << cap;
        TwainFree(set.hContainer);
    }
    TW_USERINTERFACE ui{0, 1, nullptr};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_EVENT event{nullptr, MSG_NULL};
    ASSERT_EQ(p.DS(source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    TW_IMAGEINFO info{};
    ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // The image information reports planar 24-bit RGB, and the native transfer still delivers the
    // whole page.
    EXPECT_TRUE(info.Planar);
    EXPECT_EQ(info.BitsPerPixel, 24);
    EXPECT_EQ(info.PixelType, TWPT_RGB);
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(p.DS(source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    TwainFree(dib);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(p.DS(source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_TRUE(p.CloseEnabledSource(source));
}

}  // namespace
