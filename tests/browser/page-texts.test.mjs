// The page's own texts in a real browser, in each language of the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { idle, openDialog, stopServer } from './serve-support.mjs';
import { launchBrowser, pageState, popup, SCREENSHOT_DIR, startServer } from './test-support.mjs';

// The page's own texts in the host's language: the language's table, else its
// base language's, else English. The alert's texts stay the pane's own.
const PAGE_TEXTS = {
  fr: { title: 'Imprimer', print: 'Imprimer', cancel: 'Annuler', setup: 'Options installables…',
    collated: 'Copies assemblées', legend: 'Copies et pages', pages: 'Toutes', held: 'Impression non lancée : certains réglages sont en conflit. Modifiez-en un, puis cliquez de nouveau sur Imprimer.',
    suggestion: /^Régler Paper Size sur /, conflict: 'Paper Size est en conflit avec Paper Type' },
  de: { title: 'Drucken', print: 'Drucken', cancel: 'Abbrechen', setup: 'Installierbare Optionen…',
    collated: 'Sortiert', legend: 'Kopien & Seiten', pages: 'Alle', held: 'Nicht gedruckt: Einige Einstellungen stehen in Konflikt. Ändern Sie eine davon und klicken Sie erneut auf Drucken.',
    suggestion: /^Paper Size auf .* ändern$/, conflict: 'Paper Size steht in Konflikt mit Paper Type' },
  ja: { title: 'プリント', print: 'プリント', cancel: 'キャンセル', setup: '取り付け可能なオプション…',
    collated: '丁合い', legend: '部数とページ', pages: 'すべて', held: 'プリントは行われませんでした: 競合している設定があります。いずれかを変更してから、もう一度「プリント」をクリックしてください。',
    suggestion: /^Paper Sizeを.*に変更$/, conflict: 'Paper SizeはPaper Typeと競合しています' },
  en: { title: 'Print', print: 'Print', cancel: 'Cancel', setup: 'Installable Options…',
    collated: 'Collated', legend: 'Copies & Pages', pages: 'All', held: 'Printing held back: some settings conflict. Change one of them, then press Print again.',
    suggestion: /^Change Paper Size to /, conflict: 'Paper Size conflicts with Paper Type' },
};
const LANGUAGE_CASES = [
  { language: 'fr', lang: 'fr', texts: PAGE_TEXTS.fr },
  { language: 'fr_CA', lang: 'fr-CA', texts: PAGE_TEXTS.fr },
  { language: 'de', lang: 'de', texts: PAGE_TEXTS.de },
  { language: 'ja', lang: 'ja', texts: PAGE_TEXTS.ja },
  { language: 'en', lang: 'en', texts: PAGE_TEXTS.en },
  { language: 'sv', lang: 'sv', texts: PAGE_TEXTS.en },
];

test('the page\'s own texts come in the host\'s language, English for one without a table', async (t) => {
  const browser = await launchBrowser(t);
  try {
    for (const c of LANGUAGE_CASES) {
      await t.test(`--language ${c.language}`, async () => {
        const server = await startServer(t, ['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency'],
          { hostArgs: ['--language', c.language] });
        try {
          const { page, problems } = await openDialog(browser.context, server.url);
          const shown = await page.evaluate(() => ({
            lang: document.documentElement.lang,
            title: document.title,
            // The dialog's title is the host's window title, in the user's language too.
            heading: document.getElementById('dialog-title').textContent,
            print: document.getElementById('print').textContent,
            cancel: document.getElementById('cancel').textContent,
            setup: document.getElementById('setup-open').textContent,
            legend: document.querySelector('#job-settings legend').textContent,
            // The label keeps its check box.
            collated: document.querySelector('.job-collate:has(#collate)').textContent.trim(),
            pages: document.getElementById('pages').placeholder,
          }));
          const { held, suggestion, conflict, ...words } = c.texts;
          assert.deepEqual(shown, { lang: c.lang, heading: words.title, ...words });
          const description = await popup(page, 'PageSize').evaluate(
            (el) => document.getElementById(el.getAttribute('aria-describedby')).textContent);
          assert.equal(description, conflict);

          await page.click('#print');
          await idle(page);
          await page.locator('#alert').waitFor({ state: 'visible' });
          assert.equal(await page.locator('#status').textContent(), held);
          assert.match(await page.locator('#alert-suggestions button').first().textContent(), suggestion);
          await page.screenshot({ path: path.join(SCREENSHOT_DIR, `serve-${c.language}.png`) });
          // The alert's own title and message are the pane's, as the host recorded them.
          const alert = (await pageState(page)).alerts.at(-1);
          assert.equal(await page.locator('#alert-title').textContent(), alert.title);
          assert.equal(await page.locator('#alert-message').textContent(), alert.message);
          assert.deepEqual(problems, [], 'no script errors in the page');
        } finally {
          const stopped = await stopServer(server, 'SIGTERM');
          assert.equal(stopped.code, 0, stopped.stderr);
        }
      });
    }

    await t.test('a key the language\'s table lacks is English; {name}s are filled in once', async () => {
      const server = await startServer(t, [], { hostArgs: ['--language', 'fr'] });
      try {
        const { page } = await openDialog(browser.context, server.url);
        const texts = await page.evaluate(() => {
          chooseTexts({ en: { a: 'A {x}', b: 'B' }, fr: { a: 'Ah {x}' } }, 'fr_CA');
          return [pageText('a', { x: '{x}' }), pageText('b'), pageText('c'), pageText('c', {}, 'kept')];
        });
        assert.deepEqual(texts, ['Ah {x}', 'B', 'c', 'kept']);
      } finally {
        await stopServer(server, 'SIGTERM');
      }
    });
  } finally {
    await browser.close();
  }
});
