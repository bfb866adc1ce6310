#!/usr/bin/env python3
"""Writes a Parakeet TDT model with random weights in the ggml layout whisper.cpp's Parakeet engine
loads (the layout of whisper.cpp's own test-model generator), for tests and benchmarks. No trained
model is ever downloaded.

Presets:
  test  the tiny dimensions of whisper.cpp's test model; its joint network is biased so that every
        encoder frame gives the word "a" and moves on one frame, so a run yields timed words.
  0.6b  the dimensions of parakeet-tdt-0.6b-v3 (about 2.4 GB in 32-bit floats), for benchmarks.

Usage: parakeet_model_gen.py --preset test|0.6b --output FILE
"""
import argparse
import struct

import numpy as np

PRESETS = {
    'test': {
        'n_vocab': 10, 'n_audio_ctx': 3200, 'n_audio_state': 8, 'n_audio_head': 2, 'n_audio_layer': 1,
        'n_mels': 16, 'ftype': 0, 'n_fft': 64, 'subsampling_factor': 8, 'n_subsampling_channels': 4,
        'n_conv_kernel': 3, 'n_pred_dim': 8, 'n_pred_layers': 1, 'n_tdt_durations': 2, 'n_max_tokens': 5,
    },
    '0.6b': {
        'n_vocab': 8192, 'n_audio_ctx': 5000, 'n_audio_state': 1024, 'n_audio_head': 8, 'n_audio_layer': 24,
        'n_mels': 128, 'ftype': 0, 'n_fft': 512, 'subsampling_factor': 8, 'n_subsampling_channels': 256,
        'n_conv_kernel': 9, 'n_pred_dim': 640, 'n_pred_layers': 2, 'n_tdt_durations': 5, 'n_max_tokens': 10,
    },
}

HPARAM_ORDER = ['n_vocab', 'n_audio_ctx', 'n_audio_state', 'n_audio_head', 'n_audio_layer', 'n_mels', 'ftype',
                'n_fft', 'subsampling_factor', 'n_subsampling_channels', 'n_conv_kernel', 'n_pred_dim',
                'n_pred_layers', 'n_tdt_durations', 'n_max_tokens']

SPOKEN_TOKEN = 3  # the first ordinary token: "\u2581a"


def write_tensor(out, name, data):
    data = np.ascontiguousarray(data, dtype=np.float32)
    encoded = name.encode('utf-8')
    out.write(struct.pack('iii', data.ndim, len(encoded), 0))  # 0: 32-bit float
    for size in reversed(data.shape):
        out.write(struct.pack('i', size))
    out.write(encoded)
    data.tofile(out)


def reorder_gates(data):
    h = data.shape[0] // 4
    return np.concatenate([data[:h], data[h:2 * h], data[3 * h:], data[2 * h:3 * h]], axis=0)


def generate(preset, path):
    hp = PRESETS[preset]
    rng = np.random.default_rng(42)
    scale = 0.02 if preset == '0.6b' else 1.0

    def rand(*shape):
        return rng.standard_normal(shape, dtype=np.float32) * scale

    n_state, n_head, n_mels = hp['n_audio_state'], hp['n_audio_head'], hp['n_mels']
    n_sub, n_ker, dec = hp['n_subsampling_channels'], hp['n_conv_kernel'], hp['n_pred_dim']
    n_vocab, n_tdt = hp['n_vocab'], hp['n_tdt_durations']
    n_pre = (n_mels // hp['subsampling_factor']) * n_sub
    n_joint = n_vocab + n_tdt + 1

    with open(path, 'wb') as out:
        out.write(struct.pack('I', 0x67676d6c))
        for key in HPARAM_ORDER:
            out.write(struct.pack('i', hp[key]))
        n_freqs = hp['n_fft'] // 2 + 1
        out.write(struct.pack('ii', n_mels, n_freqs))
        np.abs(rand(n_mels, n_freqs)).tofile(out)
        out.write(struct.pack('i', hp['n_fft']))
        np.hanning(hp['n_fft']).astype(np.float32).tofile(out)
        for duration in range(n_tdt):
            out.write(struct.pack('I', duration))

        tokens = ['<unk>', '<s>', '</s>'] + ['\u2581' + chr(ord('a') + i % 26) for i in range(n_vocab - 3)]
        out.write(struct.pack('i', n_vocab))
        for token in tokens:
            encoded = token.encode('utf-8')
            out.write(struct.pack('i', len(encoded)))
            out.write(encoded)

        write_tensor(out, 'encoder.pre_encode.out.weight', rand(n_state, n_pre))
        write_tensor(out, 'encoder.pre_encode.out.bias', rand(n_state))
        write_tensor(out, 'encoder.pre_encode.conv.0.weight', rand(n_sub, 1, 3, 3))
        write_tensor(out, 'encoder.pre_encode.conv.0.bias', rand(1, n_sub, 1, 1))
        for conv in (2, 5):
            write_tensor(out, f'encoder.pre_encode.conv.{conv}.weight', rand(n_sub, 1, 3, 3))
            write_tensor(out, f'encoder.pre_encode.conv.{conv}.bias', rand(1, n_sub, 1, 1))
            write_tensor(out, f'encoder.pre_encode.conv.{conv + 1}.weight', rand(n_sub, n_sub, 1, 1))
            write_tensor(out, f'encoder.pre_encode.conv.{conv + 1}.bias', rand(1, n_sub, 1, 1))

        for i in range(hp['n_audio_layer']):
            p = f'encoder.layers.{i}'
            for ff in ('feed_forward1', 'feed_forward2'):
                write_tensor(out, f'{p}.norm_{ff}.weight', rand(n_state))
                write_tensor(out, f'{p}.norm_{ff}.bias', rand(n_state))
                write_tensor(out, f'{p}.{ff}.linear1.weight', rand(4 * n_state, n_state))
                write_tensor(out, f'{p}.{ff}.linear2.weight', rand(n_state, 4 * n_state))
            write_tensor(out, f'{p}.norm_conv.weight', rand(n_state))
            write_tensor(out, f'{p}.norm_conv.bias', rand(n_state))
            write_tensor(out, f'{p}.conv.pointwise_conv1.weight', rand(2 * n_state, n_state))
            write_tensor(out, f'{p}.conv.depthwise_conv.weight', rand(n_state, n_ker))
            write_tensor(out, f'{p}.conv.batch_norm.weight', rand(n_state))
            write_tensor(out, f'{p}.conv.batch_norm.bias', rand(n_state))
            write_tensor(out, f'{p}.conv.batch_norm.running_mean', rand(n_state))
            write_tensor(out, f'{p}.conv.batch_norm.running_var', np.abs(rand(n_state)) + 1.0)
            write_tensor(out, f'{p}.conv.batch_norm.num_batches_tracked', np.zeros(1))
            write_tensor(out, f'{p}.conv.pointwise_conv2.weight', rand(n_state, n_state))
            write_tensor(out, f'{p}.norm_self_att.weight', rand(n_state))
            write_tensor(out, f'{p}.norm_self_att.bias', rand(n_state))
            write_tensor(out, f'{p}.self_attn.pos_bias_u', rand(n_head, n_state // n_head))
            write_tensor(out, f'{p}.self_attn.pos_bias_v', rand(n_head, n_state // n_head))
            for projection in ('q', 'k', 'v', 'out', 'pos'):
                write_tensor(out, f'{p}.self_attn.linear_{projection}.weight', rand(n_state, n_state))
            write_tensor(out, f'{p}.norm_out.weight', rand(n_state))
            write_tensor(out, f'{p}.norm_out.bias', rand(n_state))

        write_tensor(out, 'decoder.prediction.embed.weight', rand(n_vocab + 1, dec))
        for i in range(hp['n_pred_layers']):
            base = 'decoder.prediction.dec_rnn.lstm'
            write_tensor(out, f'{base}.weight_ih_l{i}', reorder_gates(rand(4 * dec, dec)))
            write_tensor(out, f'{base}.weight_hh_l{i}', reorder_gates(rand(4 * dec, dec)))
            write_tensor(out, f'{base}.bias_h_l{i}', reorder_gates(rand(4 * dec)))

        write_tensor(out, 'joint.pred.weight', rand(dec, dec))
        write_tensor(out, 'joint.pred.bias', rand(dec))
        write_tensor(out, 'joint.enc.weight', rand(dec, n_state))
        write_tensor(out, 'joint.enc.bias', rand(dec))
        joint_bias = rand(n_joint) * 0.01
        if preset == 'test':
            # Outweighs the small random part: one word a frame, then on to the next frame.
            joint_weight = rand(n_joint, dec) * 0.001
            joint_bias[SPOKEN_TOKEN] = 50.0
            joint_bias[n_vocab + 1 + 1] = 50.0  # the duration of one frame
        else:
            joint_weight = rand(n_joint, dec)
        write_tensor(out, 'joint.joint_net.2.weight', joint_weight)
        write_tensor(out, 'joint.joint_net.2.bias', joint_bias)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--preset', choices=sorted(PRESETS), required=True)
    parser.add_argument('--output', required=True)
    args = parser.parse_args()
    generate(args.preset, args.output)


if __name__ == '__main__':
    main()
