// A C# host of the Quorvil library: the declaration a C# program needs (class Native below,
// the part to copy), and a check that it works, run by CTest with Mono against libquorvil.so.
//
//   mono QuorvilHost.exe GOLDEN_FILE
//
// GOLDEN_FILE is tests/vectors/golden.txt. The two worked examples (cases worked_impulse and
// worked_step: smoothing period 10, high-pass period 40, 12 elements, result pre-filled with
// -1.0) are read from it, passed through the declaration as float[] and compared bit for bit
// with the file's expected values; then count <= 3 is called with null arrays and with a
// pre-filled array that must come back unchanged. The library is found by the runtime's usual
// search (LD_LIBRARY_PATH on Linux, the program's folder on Windows). Exit status 0 only if
// every check passed.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

static class Native
{
    // "quorvil" is quorvil.dll on Windows and libquorvil.so on Linux: the runtime adds the
    // platform's prefix and suffix. Cdecl is the library's convention on 32-bit Windows (the
    // caller removes the arguments); on x64 and Linux there is only one convention. float[] is
    // blittable, so the runtime pins each array and passes its address: nothing is copied, the
    // same array may be passed twice (in place), and null passes a null pointer. [In, Out] says
    // that result is both read and written: elements 0 to 2 keep what the caller put there.
    [DllImport("quorvil", EntryPoint = "Quorvil", CallingConvention = CallingConvention.Cdecl,
               ExactSpelling = true)]
    public static extern void Quorvil(float[] series, int smoothPeriod, int highPassPeriod,
                                      int count, [In, Out] float[] result);
}

// One case of the golden file: the periods, the count and the buffer before and after the call.
sealed class GoldenCase
{
    public string Name;
    public readonly Dictionary<string, int> Numbers = new Dictionary<string, int>();
    public uint[] Memory;
    public uint[] Expected;
}

static class Program
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (!ok)
        {
            Console.WriteLine("FAIL: " + what);
            ++failures;
        }
    }

    static uint Bits(float value)
    {
        return BitConverter.ToUInt32(BitConverter.GetBytes(value), 0);
    }

    static float FromBits(uint bits)
    {
        return BitConverter.ToSingle(BitConverter.GetBytes(bits), 0);
    }

    // The format is described in tests/vectors/README.md: whitespace-separated tokens, '#'
    // comments, note lines, and hex values of which x*N stands for N copies.
    static Dictionary<string, GoldenCase> ReadGolden(string path)
    {
        var tokens = new List<string>();
        foreach (string raw in File.ReadAllLines(path))
        {
            string line = raw;
            int hash = line.IndexOf('#');
            if (hash >= 0) line = line.Substring(0, hash);
            string[] words = line.Split(new[] { ' ', '\t' }, StringSplitOptions.RemoveEmptyEntries);
            if (words.Length == 0 || words[0] == "note") continue;
            tokens.AddRange(words);
        }
        var cases = new Dictionary<string, GoldenCase>();
        GoldenCase current = null;
        for (int i = 0; i < tokens.Count; ++i)
        {
            string key = tokens[i];
            if (key == "case")
            {
                current = new GoldenCase { Name = tokens[++i] };
            }
            else if (key == "end")
            {
                cases[current.Name] = current;
                current = null;
            }
            else if (key == "memory" || key == "expected")
            {
                int length = int.Parse(tokens[++i]);
                var values = new List<uint>(length);
                while (values.Count < length)
                {
                    string[] parts = tokens[++i].Split('*');
                    uint bits = Convert.ToUInt32(parts[0], 16);
                    int copies = parts.Length > 1 ? int.Parse(parts[1]) : 1;
                    for (int c = 0; c < copies; ++c) values.Add(bits);
                }
                if (values.Count != length) throw new InvalidDataException(current.Name + ": bad " + key);
                if (key == "memory") current.Memory = values.ToArray(); else current.Expected = values.ToArray();
            }
            else
            {
                current.Numbers[key] = int.Parse(tokens[++i]);
            }
        }
        return cases;
    }

    // A worked example: separate series and result arrays, result pre-filled with -1.0.
    static void RunWorked(GoldenCase c)
    {
        int count = c.Numbers["count"], seriesAt = c.Numbers["series_offset"], resultAt = c.Numbers["result_offset"];
        Check(c.Numbers["smooth"] == 10 && c.Numbers["highpass"] == 40 && count == 12 &&
              resultAt >= seriesAt + count, c.Name + " is not the worked example's call");
        var series = new float[count];
        var result = new float[count];
        for (int i = 0; i < count; ++i)
        {
            series[i] = FromBits(c.Memory[seriesAt + i]);
            result[i] = FromBits(c.Memory[resultAt + i]);
            Check(Bits(result[i]) == Bits(-1.0f), c.Name + ": the result is not pre-filled with -1.0");
        }

        Native.Quorvil(series, c.Numbers["smooth"], c.Numbers["highpass"], count, result);

        int matching = 0;
        for (int i = 0; i < count; ++i)
        {
            uint want = c.Expected[resultAt + i], got = Bits(result[i]);
            Check(got == want, string.Format("{0}: result[{1}] is {2:x8}, expected {3:x8}", c.Name, i, got, want));
            Check(Bits(series[i]) == c.Expected[seriesAt + i], c.Name + ": series[" + i + "] changed");
            if (got == want) ++matching;
        }
        for (int i = 0; i < 3; ++i)
            Check(Bits(result[i]) == Bits(-1.0f), c.Name + ": result[" + i + "] (the warm-up) was written");
        Console.WriteLine("{0}: {1} of {2} elements bit for bit", c.Name, matching, count);
    }

    // count <= 3: neither array is used, so null is safe and a pre-filled result stays as it is.
    static void RunShortCounts()
    {
        float[] series = { 1.0f, 2.0f, 4.0f };
        foreach (int count in new[] { int.MinValue, -1, 0, 1, 2, 3 })
        {
            Native.Quorvil(null, 10, 40, count, null);
            var result = new[] { -1.0f, -1.0f, -1.0f };
            Native.Quorvil(series, 10, 40, count, result);
            foreach (float r in result)
                Check(Bits(r) == Bits(-1.0f), "count " + count + " wrote to the result");
        }
        Console.WriteLine("count <= 3: null arrays accepted, pre-filled results untouched");
    }

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.WriteLine("usage: QuorvilHost.exe GOLDEN_FILE");
            return 2;
        }
        Console.WriteLine("{0}-bit process", IntPtr.Size * 8);
        Dictionary<string, GoldenCase> cases = ReadGolden(args[0]);
        foreach (string name in new[] { "worked_impulse", "worked_step" })
        {
            if (cases.ContainsKey(name)) RunWorked(cases[name]);
            else Check(false, "the golden file has no case " + name);
        }
        RunShortCounts();
        Console.WriteLine(failures == 0 ? "csharp: passed" : "csharp: " + failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }
}
