#!/usr/bin/python3
"""quorvantil-web's page in a real browser: headless Chromium driven by
Selenium, against quorvantil-web on quorvantil-sim.

Each case has its own scratch folder, its own simulator on its own pty and
its own server on a free port, so CTest may run them side by side.

    page_test.py CASE            e.g. PageTest.test_rom_backup

The programs and the fixture maker come from the environment:
QUORVANTIL_WEB, QUORVANTIL_SIM, QUORVANTIL_PAGE_FIXTURES; with
QUORVANTIL_PAGE_SCREENSHOT=FILE the ROM case saves the page mid-dump there.
Without Chromium, its driver or Selenium the cases skip (exit 77), unless
QUORVANTIL_REQUIRE_PACKAGES=1 makes that a failure.
"""
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SKIP = 77
CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
DRIVER = shutil.which('chromedriver') or '/usr/bin/chromedriver'


def packages_missing():
    missing = []
    if not os.access(CHROMIUM, os.X_OK):
        missing.append('chromium')
    if not os.access(DRIVER, os.X_OK):
        missing.append('chromium-driver')
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append('python3-selenium (for ' + sys.executable + ')')
    return missing


missing = packages_missing()
if missing:
    why = 'the page\'s browser tests need ' + ', '.join(missing)
    if os.environ.get('QUORVANTIL_REQUIRE_PACKAGES') == '1':
        print('QUORVANTIL_REQUIRE_PACKAGES=1 but ' + why)
        sys.exit(1)
    print('skipped: ' + why)
    sys.exit(SKIP)

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

WEB = os.environ.get('QUORVANTIL_WEB', '')
SIM = os.environ.get('QUORVANTIL_SIM', '')
FIXTURES = os.environ.get('QUORVANTIL_PAGE_FIXTURES', '')
SCREENSHOT = os.environ.get('QUORVANTIL_PAGE_SCREENSHOT', '')

# The longest a job of these small cartridges takes, with room for a busy
# machine; a wait ends as soon as its condition holds.
JOB_SECONDS = 90


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def first_line(path, process, seconds, what):
    """The first line a program wrote to its output file."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(path, 'rb') as f:
            text = f.read()
        if b'\n' in text:
            return text.split(b'\n', 1)[0].decode('utf-8', 'replace')
        if process.poll() is not None:
            raise AssertionError('%s ended (status %s) before its first line' %
                                 (what, process.returncode))
        time.sleep(0.05)
    raise AssertionError('%s printed no line in %s s' % (what, seconds))


class Program:
    """A program of ours running in the case's folder, its output in files."""

    def __init__(self, args, cwd, name):
        self.name = name
        self.out = os.path.join(cwd, name + '.out')
        self.err = os.path.join(cwd, name + '.err')
        with open(self.out, 'wb') as out, open(self.err, 'wb') as err:
            self.process = subprocess.Popen(args, cwd=cwd, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL)

    def line(self, seconds=20):
        return first_line(self.out, self.process, seconds, self.name)

    def stop(self, sig):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    def output(self):
        texts = []
        for path in (self.out, self.err):
            with open(path, 'rb') as f:
                texts.append(f.read().decode('utf-8', 'replace'))
        return '\n'.join(texts)


class PageTest(unittest.TestCase):
    # --- the case's world -------------------------------------------------

    def setUp(self):
        for name, value in (('QUORVANTIL_WEB', WEB), ('QUORVANTIL_SIM', SIM),
                            ('QUORVANTIL_PAGE_FIXTURES', FIXTURES)):
            self.assertTrue(value and os.access(value, os.X_OK), name + ' names no program')
        self.scratch = tempfile.mkdtemp(prefix='page-' + self._testMethodName + '-')
        self.fixtures = os.path.join(self.scratch, 'fixtures')
        self.dir = os.path.join(self.scratch, 'dumps')
        os.mkdir(self.fixtures)
        os.mkdir(self.dir)
        subprocess.run([FIXTURES, self.fixtures], check=True)
        self.sim = None
        self.web = None
        self.driver = None
        self.base = None

    def tearDown(self):
        failed = self._outcome_failed()
        if self.driver is not None:
            if failed:
                try:
                    print('--- the page\'s text:\n' + self.driver.find_element(By.TAG_NAME, 'body').text)
                    for entry in self.driver.get_log('browser'):
                        print('browser: %s %s' % (entry['level'], entry['message']))
                except Exception as e:  # the browser may be what failed
                    print('the page could not be read: %s' % e)
            self.driver.quit()
        for program, sig in ((self.web, signal.SIGINT), (self.sim, signal.SIGTERM)):
            if program is not None:
                program.stop(sig)
                if failed:
                    print('--- %s:\n%s' % (program.name, program.output()))
        if not failed:
            shutil.rmtree(self.scratch, ignore_errors=True)
        else:
            print('scratch folder kept: ' + self.scratch)

    def _outcome_failed(self):
        outcome = getattr(self, '_outcome', None)
        result = getattr(outcome, 'result', None)
        if result is None:
            return False
        return any(test is self for test, _ in result.failures + result.errors)

    def folder(self):
        """The names in the dumps' folder, but for the server's own of uploads."""
        return sorted(n for n in os.listdir(self.dir) if n != '.quorvantil-web-uploads')

    def fixture(self, name):
        return os.path.join(self.fixtures, name)

    def start_sim(self, image, sim_args, link):
        args = [SIM, self.fixture(image)] + list(sim_args)
        if link:
            args += ['--link', link]
        self.sim = Program(args, self.scratch, 'sim')
        port = self.sim.line()
        self.assertTrue(port.startswith('/dev/'), 'the simulator printed ' + port)
        return link or port

    def start(self, image='game.gb', sim_args=(), phone=False, link=None):
        """The simulator with `image`, the server on it, the page loaded;
        with `link` the server opens the port by that fixed name."""
        port = self.start_sim(image, sim_args, link)
        self.web = Program([WEB, '--device', port, '--listen', '127.0.0.1:0', '--dir', self.dir],
                           self.scratch, 'web')
        line = self.web.line()
        match = re.fullmatch(r'open (http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]+) in your browser',
                             line)
        self.assertIsNotNone(match, 'the server\'s first line: ' + line)
        self.base = match.group(1)
        self.token = match.group(2)
        self.driver = self.browser()
        if phone:
            # A window is never narrower than 500 px: the phone's screen is emulated.
            self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                'width': 360, 'height': 740, 'deviceScaleFactor': 2, 'mobile': True})
        self.driver.get(line.split(' ')[1])
        self.wait_text('h-title', lambda t: t not in ('', '—'), 'the header\'s title')

    def browser(self):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        options.add_argument('--headless=new')
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # Chromium's sandbox refuses root
        options.add_argument('--disable-dev-shm-usage')
        options.add_argument('--window-size=1100,1000')
        options.add_argument('--user-data-dir=' + os.path.join(self.scratch, 'profile'))
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        service = Service(DRIVER, log_output=os.path.join(self.scratch, 'chromedriver.log'))
        return webdriver.Chrome(options=options, service=service)

    # --- looking at the page -----------------------------------------------

    def el(self, id_):
        return self.driver.find_element(By.ID, id_)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what, seconds=JOB_SECONDS):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.05).until(
                lambda d: condition())
        except Exception:
            raise AssertionError('waited %s s for %s' % (seconds, what)) from None

    def wait_text(self, id_, test, what, seconds=30):
        return self.wait(lambda: test(self.el(id_).text) and self.el(id_).text, what, seconds)

    def verdict(self, seconds=JOB_SECONDS):
        """The verdict line once the job ended."""
        text = self.wait_text('verdict', lambda t: t.startswith('Verdict: '), 'the verdict',
                              seconds)
        self.wait(lambda: self.el('stop').get_attribute('hidden') is not None,
                  'the Stop button to go once the job ended', 10)
        return text

    def bar(self):
        """The progress bar's value and maximum, None while it is hidden."""
        return self.js("""
            const box = document.getElementById('progress-box');
            const bar = document.getElementById('bar');
            if (box.hidden) return null;
            return [bar.hasAttribute('value') ? bar.value : -1, bar.max];""")

    def lines(self):
        """The check lines shown: [status word, text] each."""
        return self.js("""
            return Array.from(document.querySelectorAll('#lines li')).map(
                li => [li.querySelector('.badge').textContent, li.textContent]);""")

    def job_files(self):
        """The job's files shown: {role: [(name, href)]}."""
        pairs = self.js("""
            return Array.from(document.querySelectorAll('#job-files li')).map(
                li => [li.className.replace('role-', ''), li.querySelector('a').textContent,
                       li.querySelector('a').getAttribute('href')]);""")
        files = {}
        for role, name, href in pairs:
            files.setdefault(role, []).append((name, href))
        return files

    def fetch(self, href):
        """The bytes the page's own link serves, fetched in the page."""
        text = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(r => r.ok ? r.arrayBuffer() : Promise.reject(r.status))
              .then(b => { let s = ''; for (const x of new Uint8Array(b)) s += String.fromCharCode(x);
                           done(btoa(s)); })
              .catch(e => done('failed: ' + e));""", href)
        self.assertFalse(text.startswith('failed'), href + ' ' + text)
        return base64.b64decode(text)

    def folder_names(self):
        return self.js("""return Array.from(document.querySelectorAll('#dir-files li a'))
                          .map(a => a.textContent);""")

    def click(self, selector):
        self.driver.find_element(By.CSS_SELECTOR, selector).click()

    def job_id(self):
        return self.el('job').get_attribute('data-id') or ''

    def start_job(self, selector):
        """Clicks a job's button and waits until the page shows the new job."""
        before = self.job_id()
        self.click(selector)
        self.wait(lambda: self.job_id() not in ('', before), 'the job to start', 30)

    def choose_file(self, input_id, path):
        self.el(input_id).send_keys(path)

    def no_script_errors(self):
        """No refusal by the page's own policy and no uncaught error."""
        bad = [e['message'] for e in self.driver.get_log('browser')
               if e['level'] == 'SEVERE' and ('Content Security Policy' in e['message'] or
                                              'Uncaught' in e['message'] or
                                              re.search(r'/(app\.js|style\.css|favicon\.svg) ', e['message']))]
        self.assertEqual(bad, [])

    def only_own_requests(self):
        """Everything the page loaded came from the server, and little of it."""
        entries = self.js("""
            return [performance.getEntriesByType('navigation')[0]]
              .concat(performance.getEntriesByType('resource'))
              .map(e => [e.name, e.decodedBodySize]);""")
        foreign = [name for name, _ in entries if not name.startswith(self.base + '/')]
        self.assertEqual(foreign, [])
        page = sum(size for name, size in entries
                   if re.fullmatch(re.escape(self.base) + r'/(app\.js|style\.css)?', name))
        self.assertGreater(page, 0)
        self.assertLess(page, 200 * 1024)

    def running_job_moves(self, what):
        """The bar of a running job shown, and moving."""
        first = self.wait(lambda: (lambda b: b if b and b[0] > 0 else None)(self.bar()),
                          what + ': the bar of the running job', 30)
        self.assertEqual(self.el('job-title').text, 'Back up ROM')
        self.assertTrue(self.el('stop').is_displayed(), what + ': no Stop button')
        self.wait(lambda: (lambda b: b and (b[0] > first[0] or b[0] == b[1]))(self.bar()),
                  what + ': the bar to move on', 30)

    # --- the cases ------------------------------------------------------------

    def test_rom_backup(self):
        self.start()
        self.assertEqual(self.el('h-title').text, 'PAGETEST')
        self.assertIn('MBC1+RAM+BATTERY', self.el('h-type').text)
        self.assertIn('32768 bytes', self.el('h-rom').text.replace('\u202f', ''))
        self.assertTrue(self.el('port-state').text.startswith('the reader answers'))
        self.assertEqual(self.el('rom-reads').get_attribute('value'), 'auto')
        self.click('#f-rom button.go')
        seen = []
        shot = False
        figured = False
        deadline = time.monotonic() + JOB_SECONDS
        while not self.el('verdict').text and time.monotonic() < deadline:
            # The bar and its figures read at one moment, between two events.
            bar, figures = self.js("""
                const box = document.getElementById('progress-box');
                const bar = document.getElementById('bar');
                return box.hidden ? [null, ''] :
                  [[bar.hasAttribute('value') ? bar.value : -1, bar.max],
                   document.getElementById('bar-text').textContent];""")
            if bar:
                seen.append(tuple(bar))
                # The second read of the vote, half done: the first one's note is shown.
                if (SCREENSHOT and not shot and bar[0] > bar[1] * 0.45 and 'read 2 ' in figures):
                    self.driver.save_screenshot(SCREENSHOT)
                    shot = True
                if 0 < bar[0] < bar[1] and 'bytes/s' in figures:
                    # Bytes, rate, time left and the read of the vote.
                    self.assertRegex(figures.replace('\u202f', ''),
                                     r'^\d+ of 32768 bytes \(32 KiB\) · \d+ bytes/s · '
                                     r'(\d+ min )?\d+ s left · read [1-9] of at most 9$')
                    figured = True
            time.sleep(0.05)
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        self.assertTrue(figured, 'no rate shown while the bar moved')
        moving = [v for v, m in seen if 0 < v < m]
        self.assertGreater(len(set(moving)), 2, 'the bar never moved: %s' % seen[:20])
        self.assertTrue(all(m == 32768 for v, m in seen if v >= 0), seen[:5])
        # Every check line of the dump, the status as a word beside the colour.
        lines = self.lines()
        self.assertTrue(lines)
        self.assertTrue(all(word in ('OK', 'INFO', 'SKIP', 'WARN') for word, _ in lines), lines)
        files = self.job_files()
        self.assertIn('image', files, files)
        name, href = files['image'][0]
        rom = read_bytes(self.fixture('game.gb'))
        self.assertEqual(read_bytes(os.path.join(self.dir, name)), rom)
        self.assertEqual(self.fetch(href), rom)
        # The job's report, a download beside the dump, ends with its verdict.
        self.assertIn('report', files, files)
        report = self.fetch(files['report'][0][1]).decode('utf-8')
        self.assertIn('result: OK', report)
        self.wait(lambda: name in self.folder_names(), 'the dump in the folder\'s list', 10)
        listed = self.driver.find_element(By.XPATH, '//ul[@id="dir-files"]//a[text()="%s"]' % name)
        self.assertEqual(self.fetch(listed.get_attribute('href')), rom)
        self.only_own_requests()
        self.no_script_errors()

    def test_rom_options(self):
        # A flaky first read: --twice sees the two dumps differ and the retry
        # dumps twice again; three reads vote.  Each option reaches the dump.
        self.start(sim_args=['--fast', '--first-dump-differs', '1000'])
        rom = read_bytes(self.fixture('game.gb'))
        cases = (
            ('one read', True, '1', [('BAD', 'twice:'), ('OK', 'twice:')]),
            ('3', False, '0', [('OK', 'vote: 3 reads, 3 whole')]),
        )
        for reads, twice, retries, expected in cases:
            self.el('rom-reads').send_keys(reads)
            self.assertEqual(self.el('rom-twice').is_enabled(), reads == 'one read')
            if twice != self.el('rom-twice').is_selected() and reads == 'one read':
                self.el('rom-twice').click()
            if reads == 'one read':
                self.el('rom-retries').clear()
                self.el('rom-retries').send_keys(retries)
            self.start_job('#f-rom button.go')
            verdict = self.verdict()
            self.assertTrue(verdict.startswith('Verdict: OK'), reads + ': ' + verdict)
            lines = self.lines()
            for word, want in expected:
                self.assertTrue(any(w == word and want in t for w, t in lines),
                                '%s: no %s %r in %s' % (reads, word, want, lines))
            name = self.job_files()['image'][0][0]
            self.assertEqual(read_bytes(os.path.join(self.dir, name)), rom, reads)
        self.no_script_errors()

    def test_save_backup(self):
        self.start(sim_args=['--sav', self.fixture('start.sav')])
        self.click('#f-ram button.go')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        files = self.job_files()
        self.assertIn('image', files, files)
        name, href = files['image'][0]
        self.assertTrue(name.endswith('.sav'), name)
        save = read_bytes(self.fixture('start.sav'))
        self.assertEqual(read_bytes(os.path.join(self.dir, name)), save)
        self.assertEqual(self.fetch(href), save)
        self.no_script_errors()

    def test_restore_save(self):
        out = os.path.join(self.scratch, 'written.sav')
        self.start(sim_args=['--sav', self.fixture('start.sav'), '--save-out', out])
        self.choose_file('write-file', self.fixture('restore.sav'))
        # Cancelled, nothing is sent to the cartridge.
        self.click('#f-write button.go')
        self.wait(lambda: self.el('confirm').is_displayed(), 'the confirmation', 30)
        self.assertIn('"PAGETEST"', self.el('confirm-text').text)
        self.assertIn('restore.sav', self.el('confirm-text').text)
        self.assertEqual(self.js('return document.activeElement.id'), 'confirm-no')
        self.el('confirm-no').click()
        self.wait(lambda: not self.el('confirm').is_displayed(), 'the confirmation to close', 10)
        time.sleep(1)
        self.assertTrue(self.el('job').get_attribute('hidden') is not None, 'a job started')
        self.assertFalse(os.path.exists(out))
        # Confirmed: the save backed up first, then replaced.
        self.click('#f-write button.go')
        self.wait(lambda: self.el('confirm').is_displayed(), 'the confirmation', 30)
        self.assertEqual(self.el('confirm-yes').text, 'Write to "PAGETEST"')
        self.el('confirm-yes').click()
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        self.assertEqual(read_bytes(out), read_bytes(self.fixture('restore.sav')))
        files = self.job_files()
        self.assertIn('backup', files, files)
        name, href = files['backup'][0]
        start = read_bytes(self.fixture('start.sav'))
        self.assertEqual(self.fetch(href), start)
        kept = [os.path.join(top, name) for top, _, names in os.walk(self.dir) if name in names]
        self.assertEqual(len(kept), 1, kept)
        self.assertEqual(read_bytes(kept[0]), start)
        self.no_script_errors()

    def check_album(self, places):
        photos = self.wait(lambda: (lambda p: p if len(p) == places and all(w for w, h in p)
                                    else None)(self.js("""
            return Array.from(document.querySelectorAll('#album figure.photo img'))
              .map(i => [i.complete ? i.naturalWidth : 0, i.naturalHeight]);""")),
                           'the photos to load', 30)
        self.assertEqual(photos, [[128, 112]] * places)
        sheet = self.wait(lambda: self.js("""
            const i = document.querySelector('#album figure.sheet img');
            return i && i.complete && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : null;"""),
                          'the sheet to load', 30)
        self.assertGreater(sheet[0], 128)
        # Each picture has its own download link.
        links = self.js("""return Array.from(document.querySelectorAll('#album figcaption a'))
                           .map(a => a.getAttribute('download'));""")
        self.assertEqual(len(links), places + 1)
        self.assertTrue(all(name.endswith('.png') for name in links), links)

    def test_camera_album(self):
        self.start(image='camera.gb', sim_args=['--sav', self.fixture('camera.sav')])
        self.click('#f-camera button.go')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        self.check_album(3)
        # From a chosen save: the same photos, without the cartridge's.
        self.choose_file('camera-file', self.fixture('camera.sav'))
        self.assertTrue(self.el('camera-save').is_selected())
        self.start_job('#f-camera button.go')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        self.check_album(3)
        self.no_script_errors()

    def test_check_a_file(self):
        shutil.copy(self.fixture('spoilt.gb'), os.path.join(self.dir, 'listed.gb'))
        self.start()
        # A file of the folder, by its Check button in the list.
        self.wait(lambda: 'listed.gb' in self.folder_names(), 'the folder\'s file listed', 10)
        self.start_job('button[aria-label="Check listed.gb"]')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: BAD'), 'listed.gb: ' + verdict)
        self.assertTrue(any(w == 'BAD' and 'checksum' in t for w, t in self.lines()), self.lines())
        # Chosen files, sent to the server.
        for name, word in (('game.gb', 'OK'), ('spoilt.gb', 'BAD')):
            self.choose_file('check-file', self.fixture(name))
            self.start_job('#f-check button.go')
            verdict = self.verdict()
            self.assertTrue(verdict.startswith('Verdict: ' + word), name + ': ' + verdict)
            words = [w for w, _ in self.lines()]
            self.assertIn(word, words, name)
            # A failed check names what failed, with the word, not only a colour.
            if word == 'BAD':
                bad = [t for w, t in self.lines() if w == 'BAD']
                self.assertTrue(any('checksum' in t for t in bad), bad)
                colours = self.js("""
                    return ['s-ok', 's-bad'].map(c => { const e = document.querySelector('.' + c);
                        return e ? getComputedStyle(e).color : null; });""")
                self.assertNotEqual(colours[0], colours[1])
        self.no_script_errors()

    def test_flaky_reader_diagnosis(self):
        # Data line D3 flaky in 0.2 % of the bytes: no two reads agree, and
        # the vote's diagnosis names the line.
        self.start(sim_args=['--fast', '--flaky-bit', '3', '--flaky-rate', '0.002',
                             '--seed', '7'], phone=True)
        self.click('#f-rom button.go')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: BAD'), verdict)
        diagnosis = [(w, t) for w, t in self.lines() if 'diagnosis:' in t]
        self.assertEqual(len(diagnosis), 1, self.lines())
        self.assertEqual(diagnosis[0][0], 'INFO')
        self.assertIn('D3', diagnosis[0][1])
        self.assertIn('pin 25', diagnosis[0][1])
        # At a phone's width nothing runs off the side, the long lines too.
        self.assertEqual(self.js('return window.innerWidth'), 360)
        self.assertLessEqual(self.js('return document.documentElement.scrollWidth'), 360)
        self.no_script_errors()

    def test_second_tab_and_reload(self):
        self.start()
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window('tab')
        self.driver.get(self.base + '/')
        self.wait_text('h-title', lambda t: t == 'PAGETEST', 'the second tab\'s header')
        second = self.driver.current_window_handle
        self.assertTrue(self.el('job').get_attribute('hidden') is not None)
        self.driver.switch_to.window(first)
        self.click('#f-rom button.go')
        self.running_job_moves('the first tab')
        # The second tab was open before the job began.
        self.driver.switch_to.window(second)
        self.running_job_moves('the second tab')
        # A reload mid-job.
        self.driver.switch_to.window(first)
        self.driver.refresh()
        self.running_job_moves('the reloaded tab')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        lines = self.lines()
        self.driver.switch_to.window(second)
        self.assertEqual(self.verdict(), verdict)
        # The stream replays: both tabs tell the same job, line for line.
        self.assertEqual(self.lines(), lines)
        self.no_script_errors()

    def test_stop_keeps_earlier_file(self):
        earlier = b'an earlier dump of this cartridge\n'
        target = os.path.join(self.dir, 'PAGETEST.gb')
        with open(target, 'wb') as f:
            f.write(earlier)
        before = self.folder()
        self.start()
        self.wait(lambda: 'PAGETEST.gb' in self.folder_names(), 'the earlier file listed', 10)
        self.el('rom-reads').send_keys('one read')
        self.assertEqual(self.el('rom-reads').get_attribute('value'), '')
        self.click('#f-rom button.go')
        self.wait(lambda: (lambda b: b and 0 < b[0] < b[1] / 2)(self.bar()), 'the dump under way', 30)
        self.el('stop').click()
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: interrupted'), verdict)
        self.assertIn('exit status 130', verdict)
        self.assertEqual(read_bytes(target), earlier)
        # Nothing of the stopped dump left beside it, its hidden temporary file neither.
        self.assertEqual(self.folder(), before)
        self.no_script_errors()

    def test_busy_reader_shows_the_running_job(self):
        self.start()
        # A script starts a dump just after the page last asked the server's
        # state, so the page still offers its buttons: the one pressed is
        # refused (409) and the page follows the job that holds the reader.
        polls = lambda: self.js("""return performance.getEntriesByType('resource')
            .filter(e => e.name.endsWith('/api/status')).length;""")
        seen = polls()
        self.wait(lambda: polls() > seen, 'the page\'s next look at the server', 10)
        request = urllib.request.Request(
            self.base + '/api/jobs', data=json.dumps({'job': 'dump-rom'}).encode(), method='POST',
            headers={'Content-Type': 'application/json', 'X-Quorvantil-Token': self.token})
        with urllib.request.urlopen(request, timeout=10) as answer:
            self.assertEqual(answer.status, 202)
            running = json.loads(answer.read())['id']
        self.click('#f-ram button.go')
        self.wait_text('trouble', lambda t: 'Another job holds the reader' in t, 'the refusal said', 10)
        self.wait(lambda: self.job_id() == str(running), 'the running job followed', 10)
        self.wait_text('job-title', lambda t: t == 'Back up ROM', 'the job named by its kind', 10)
        self.running_job_moves('the page refused')
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: OK'), verdict)
        self.no_script_errors()

    def test_reader_gone_and_back(self):
        link = os.path.join(self.scratch, 'reader')
        self.start(link=link)
        self.assertTrue(self.el('port-state').text.startswith('the reader answers'))
        # Read again asks the reader (one more answer of /api/header), and
        # says nothing went wrong.
        asked = lambda: self.js("""return performance.getEntriesByType('resource')
            .filter(e => e.name.endsWith('/api/header')).map(e => e.responseStatus);""")
        before = len(asked())
        self.click('#header-again')
        self.wait(lambda: len(asked()) > before, 'the header asked again', 20)
        self.assertEqual(asked()[-1], 200)
        self.wait(lambda: self.el('h-note').text == '', 'the note of the reading to go', 10)
        self.assertEqual(self.el('h-title').text, 'PAGETEST')
        # Unplugged: the simulator closes its pty as a board pulled out does.
        self.sim.stop(signal.SIGTERM)
        self.wait_text('port-state', lambda t: t.startswith('gone'), 'the reader shown as gone', 30)
        self.assertIn('state-gone', self.el('port-state').get_attribute('class'))
        # The cartridge went with it: its header is no longer shown.
        self.wait_text('h-title', lambda t: t == '—', 'the header cleared', 10)
        # Plugged in again: the server opens it, and the page shows the reader and its header.
        self.start_sim('game.gb', [], link)
        self.wait_text('port-state', lambda t: t.startswith('the reader answers'),
                       'the reader shown back', 30)
        self.wait_text('h-title', lambda t: t == 'PAGETEST', 'the header shown again', 20)
        self.no_script_errors()

    def test_keyboard_alone(self):
        self.start()
        body = self.driver.find_element(By.TAG_NAME, 'body')
        body.click()
        actions = ActionChains(self.driver)
        for _ in range(40):
            actions.send_keys(Keys.TAB).perform()
            if self.js('return document.activeElement.textContent') == 'Back up ROM':
                break
        focused = self.driver.switch_to.active_element
        self.assertEqual(focused.text, 'Back up ROM')
        # The focus is seen.
        self.assertNotEqual(self.js('return getComputedStyle(document.activeElement).outlineStyle'),
                            'none')
        focused.send_keys(Keys.ENTER)
        self.wait(lambda: (lambda b: b and b[0] > 0)(self.bar()), 'the dump under way', 30)
        # From the job's heading, where the focus went, the next stop is Stop.
        ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(self.js('return document.activeElement.id'), 'stop')
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        verdict = self.verdict()
        self.assertTrue(verdict.startswith('Verdict: interrupted'), verdict)
        self.assertEqual(self.el('verdict').get_attribute('aria-live'), 'polite')
        self.no_script_errors()


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
