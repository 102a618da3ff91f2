/* The quorvel logo, a 360 x 100 RGB565 picture. */
#ifndef PANELDEMO_PIC_H
#define PANELDEMO_PIC_H

#define PIC_QUORVEL_W 360
#define PIC_QUORVEL_H 100

/* 360 x 100 pixels, row-major from the top-left, each an RGB565 word stored low byte first. */
extern const unsigned char gImage_quorvel[72000];

#endif /* PANELDEMO_PIC_H */
