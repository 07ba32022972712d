// Voice parameters: the volume product, pitch in cents and its resampler
// step, the pan and angle laws and the signed placement, the hand-over of
// each to the voice's mixer channel, the public controllers, the channel
// starts from a sample template or "PT" sample tags, and the reverb of the
// one effect unit. All under the sound lock unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/snd/sndbank.h"

// The volume of the voice from its fade, velocity, envelope, modulation and
// the master volume, stored as the voice's volume and returned (0..127).
int32_t SNDvoicegain(int32_t index);
// Base pitch plus bend plus modulation, stored as the voice's pitch.
int32_t SNDvoicepitch(int32_t index);
// The 16.16 resampler step for a sample rate at the output rate, in cents.
int32_t SNDpitchstep(int32_t rate, int32_t outrate, int32_t cents);
void SNDpanlaw(int32_t pan, int32_t volume, int32_t* left, int32_t* right);
void SNDanglelaw(uint32_t angle, int32_t volume, int32_t* left, int32_t* right);
void SNDsignedplacement(uint32_t angle, int32_t volume, int32_t pl, int32_t pr, int32_t* left,
                        int32_t* right);

int32_t SNDchanvolume(int32_t index, int32_t volume);
int32_t SNDchanpan(int32_t index, int32_t pan);
int32_t SNDchanangle(int32_t index, uint32_t angle, uint32_t elevation);
int32_t SNDchanpitch(int32_t index, int32_t pitch);
int32_t SNDchanstop(int32_t index);

int32_t SNDvoicepan(int32_t handle, int32_t pan);
int32_t SNDvoiceangle(int32_t handle, int32_t angle, int32_t elevation);
int32_t SNDvoicepitchbend(int32_t handle, int32_t controller);
int32_t SNDvoicereverb(int32_t handle, int32_t unit, int32_t controller);
int32_t SNDsetreverb(int32_t unit, int32_t level, int32_t preset, int32_t param1, int32_t param2);
int32_t SNDreverblevel(int32_t unit, int32_t level);

// Starts channel index from region's template of a registered patch item.
int32_t SNDstarttemplate(const SndItemRef& item, const uint8_t* region, int32_t mode,
                         int32_t index, int32_t pan, int32_t volume, int32_t pitch,
                         int32_t reverbsend);
// Starts channel index from the sample tags of a "PT" item that follow the
// 0xFD at tagpos (offset of the first sample tag in the item).
int32_t SNDstartsample(const SndItemRef& item, uint8_t flagbyte, size_t tagpos, int32_t mode,
                       int32_t index, int32_t pan, int32_t volume, int32_t pitch,
                       int32_t reverbsend, uint32_t angle, uint32_t elevation, int32_t panmode);

// The reverb: -1 above 22050 Hz (sends are then ignored), else 0.
int32_t SNDreverbinit(int32_t rate);
bool SNDreverbready();
void SNDreverbprocess(int32_t n, float* samples);
