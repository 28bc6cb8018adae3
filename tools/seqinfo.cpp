// seqinfo: prints what the sequence model finds for one frame file.
//   seqinfo FRAMEFILE
#include "NumberedFrames.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: seqinfo FRAMEFILE\n");
        return 2;
    }

    CNumberedFrames frames;
    frames.SetFileFormat(FRAMEFORMAT_DIB);
    if (!frames.ReadFile(argv[1])) {
        fprintf(stderr, "seqinfo: %s is not a numbered frame file "
                        "(it needs a directory, a name stem and an extension)\n", argv[1]);
        return 1;
    }

    printf("directory:    %s\n", frames.GetDirectory());
    printf("stem:         %s\n", frames.GetBaseName());
    printf("digit width:  %d\n", frames.GetDigits());
    printf("first number: %lu\n", (unsigned long)frames.GetFrameStart());
    printf("extension:    %s\n", frames.GetExtension());
    printf("frame count:  %lu\n", (unsigned long)frames.GetFrameCount());

    // The last frame's number is start + count - 1, so start 7 with 3 frames names frame 9. With a
    // zero count that sum would be start - 1, so a zero count is reported before it is used.
    if (frames.GetFrameCount() == 0) {
        fprintf(stderr, "seqinfo: the first frame of the sequence does not exist\n");
        return 1;
    }
    CPathName last;
    frames.GetFrameFileName(last, frames.GetFrameStart() + frames.GetFrameCount() - 1);
    printf("last frame:   %s\n", last.m_PathName);
    return 0;
}
