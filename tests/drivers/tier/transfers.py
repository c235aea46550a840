"""Made-up multi-file transfers and the part files each must give.

A transfer is FS CR LF, then its parts; every part after the first opens with
a title line, then come the part's name line and readings, an END line, and
SUB FS (more parts follow) or a lone SUB (the last). A part's file holds its
name line and readings, each with CR LF; the title and END lines stay out.
"""

import random

FS, SUB = b'\x1c', b'\x1a'


class Transfer:
    def __init__(self, tag, parts=3, readings=12, seed=0):
        """tag: three characters that make every part's name distinct."""
        rng = random.Random(seed)
        self.files = {}
        self.part_ends = []
        stream = bytearray(FS + b'\r\n')
        for part in range(parts):
            name = f'{tag}{part:03d}'[:6]
            if part > 0:
                stream += f'LM-417 FILE {part + 1}/{parts}\r\n'.encode()
            lines = [f'{name} SAMPLE {rng.randrange(1000, 9999)}',
                     'NO\tTIME\tTEMP/C\tPH']
            for n in range(readings):
                lines.append(f'{n + 1}\t{n // 2:02d}:{30 * (n % 2):02d}\t'
                             f'{rng.uniform(15, 25):.1f}\t{rng.uniform(6, 8):.2f}')
            text = ''.join(line + '\r\n' for line in lines).encode()
            self.files[name] = text
            stream += text + b'END\r\n'
            stream += SUB + FS + b'\r\n' if part + 1 < parts else SUB
            self.part_ends.append(len(stream))
        self.bytes = bytes(stream)
        self.names = list(self.files)

    def cut_in_part(self, part):
        """An offset inside the given part (0-based): parts before it are whole."""
        start = self.part_ends[part - 1] if part > 0 else 0
        return (start + self.part_ends[part]) // 2


def noise_lines(count, seed=0):
    """Plain instrument lines, no transfer: what the view shows as it comes."""
    rng = random.Random(seed)
    return b''.join(f'READ {n:07d} {rng.uniform(0, 100):8.3f}\r\n'.encode()
                    for n in range(count))
